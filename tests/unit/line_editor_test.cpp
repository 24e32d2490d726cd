#include "line_input.hpp"
#include "scripted_terminal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::Position;
using testing_support::ScriptedTerminal;
using testing_support::VtermScreen;

// The line editor on a small real screen, with keys from a script.
struct Editor {
    explicit Editor(int cols = 80, int rows = 8)
        : vterm(rows, cols), terminal(vterm), screen(terminal, {cols, rows}), input(screen, terminal) {
        screen.clear_screen();
    }
    // Each chunk is typed, then the input pauses.
    void type(const std::vector<std::string>& chunks) {
        for (const auto& chunk : chunks) {
            terminal.type(chunk);
            terminal.pause();
        }
    }
    VtermScreen vterm;
    ScriptedTerminal terminal;
    console::Screen screen;
    console::LineInput input;
};

const std::string left = "\x1b[D";
const std::string right = "\x1b[C";
const std::string home = "\x1b[H";
const std::string end = "\x1bOF";

struct EditCase {
    const char* what;
    std::vector<std::string> keys; // ends with Enter
    std::string line;              // as stored, without the line end
    std::string echo;              // what the row shows afterwards
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.what; }

class LineEditing : public ::testing::TestWithParam<EditCase> {};

TEST_P(LineEditing, StoresAndEchoesTheEditedLine) {
    Editor editor;
    editor.type(GetParam().keys);
    ASSERT_TRUE(editor.input.edit_line());
    EXPECT_EQ(editor.input.line(), GetParam().line + "\r\n") << GetParam().what;
    EXPECT_EQ(editor.vterm.row(1), GetParam().echo) << GetParam().what;
    EXPECT_EQ(editor.vterm.cursor(), (Position{1, 2})) << GetParam().what;
}

const EditCase cases[] = {
    {"typing", {"12\r"}, "12", "12"},
    {"Enter alone", {"\r"}, "", ""},
    {"typing overwrites after Left", {"123" + left + left + "9\r"}, "193", "193"},
    {"Left at the start does nothing", {left + "1\r"}, "1", "1"},
    {"Right re-echoes the character passed", {"123" + home + right + "9\r"}, "193", "193"},
    {"Right at the end does nothing", {"1" + right + "2\r"}, "12", "12"},
    {"Home then typing", {"123" + home + "9\r"}, "923", "923"},
    {"End after Home", {"123" + home + end + "4\r"}, "1234", "1234"},
    {"Home and End as 1~ and 4~", {"123\x1b[1~9\x1b[4~4\r"}, "9234", "9234"},
    {"Backspace at the end drops the last character", {"123\x7f\r"}, "12", "12"},
    {"Backspace as byte 8", {"123\b\b4\r"}, "14", "14"},
    {"Ctrl+S erases like Backspace", {"123\x13\r"}, "12", "12"},
    {"Backspace after Left does nothing", {"123" + left + "\x7f\r"}, "123", "123"},
    {"Backspace on an empty line does nothing",
     {"\x7f\x7f"
      "5\r"},
     "5",
     "5"},
    {"Esc erases the whole line", {"123" + left + left, "\x1b", "\r"}, "", ""},
    {"Esc then typing", {"123", "\x1b", "45\r"}, "45", "45"},
    {"Ctrl+Y erases the whole line",
     {"123" + home +
      "\x19"
      "7\r"},
     "7",
     "7"},
    {"Ctrl+Z is ignored",
     {"1\x1a"
      "2\r"},
     "12",
     "12"},
    {"Tab is stored and shown", {"1\t2\r"}, "1\t2", "1\u25CB2"},
    {"control characters are stored and shown", {"\x01\x16\x11\x1c\r"}, "\x01\x16\x11\x1c", "\u263A\u25AC\u25C4\u221F"},
    {"other special keys are ignored",
     {"1\x1b[A\x1b[3~\x1bOP"
      "2\r"},
     "12",
     "12"},
    {"Alt+letter is ignored", {"1\x1bx2\r"}, "12", "12"},
    {"a typed character is stored as its code page 437 byte", {"\xc3\xa9\xe2\x94\x80\r"}, "\x82\xc4", "\u00E9\u2500"},
    {"a character outside code page 437 is ignored",
     {"1\xe2\x82\xac"
      "2\r"},
     "12",
     "12"},
};

INSTANTIATE_TEST_SUITE_P(Keys, LineEditing, ::testing::ValuesIn(cases));

TEST(LineEditor, KeepsAtMost254CharactersAndEchoesNoMore) {
    Editor editor;
    editor.type({std::string(300, 'x') + "\r"});
    ASSERT_TRUE(editor.input.edit_line());
    EXPECT_EQ(editor.input.line(), std::string(254, 'x') + "\r\n");
    // 254 = 3 * 80 + 14: three full rows, 14 on the fourth, the cursor below.
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(editor.vterm.row(row), std::string(80, 'x'));
    }
    EXPECT_EQ(editor.vterm.row(4), std::string(14, 'x'));
    EXPECT_EQ(editor.vterm.cursor(), (Position{1, 5}));
}

TEST(LineEditor, OverwritesWithinAFullLine) {
    Editor editor;
    editor.type({std::string(254, 'x') + left + "y" + "z\r"});
    ASSERT_TRUE(editor.input.edit_line());
    EXPECT_EQ(editor.input.line(), std::string(253, 'x') + "y\r\n");
}

TEST(LineEditor, EndOfInputEndsTheLineSoFar) {
    Editor editor;
    editor.type({"42"});
    ASSERT_TRUE(editor.input.edit_line());
    EXPECT_EQ(editor.input.line(), "42\r\n");
    EXPECT_EQ(editor.vterm.cursor(), (Position{1, 2}));
    EXPECT_FALSE(editor.input.edit_line());
}

TEST(AnswerCell, RunsOnOverTheEndOfEachRow) {
    using console::answer_cell;
    using console::CellPosition;
    EXPECT_EQ(answer_cell({16, 4}, 80, 0), (CellPosition{16, 4}));
    EXPECT_EQ(answer_cell({16, 4}, 80, 64), (CellPosition{80, 4}));
    EXPECT_EQ(answer_cell({16, 4}, 80, 65), (CellPosition{1, 5}));
    EXPECT_EQ(answer_cell({16, 4}, 80, 253), (CellPosition{29, 7}));
    EXPECT_EQ(answer_cell({1, 1}, 20, 40), (CellPosition{1, 3}));
    EXPECT_EQ(answer_cell({6, -1}, 20, 14), (CellPosition{20, -1})); // scrolled off the top
    EXPECT_EQ(answer_cell({6, -1}, 20, 35), (CellPosition{1, 1}));
}

// Answers longer than the rest of the row, after a prompt of five columns
// on a screen of 20: the echo is the line, across the row ends.
struct WrapCase {
    const char* what;
    int rows;
    std::vector<std::string> keys; // Enter at the end
    std::string line;
    std::vector<std::string> shown; // the rows from the prompt's row on
    Position cursor;
};
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.what; }

class WrappedAnswers : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrappedAnswers, EchoTheLineThatIsStored) {
    const auto& c = GetParam();
    Editor editor(20, c.rows);
    editor.screen.goto_xy(1, c.rows >= 4 ? 2 : c.rows);
    editor.screen.write_text("abc: ");
    editor.type(c.keys);
    ASSERT_TRUE(editor.input.edit_line());
    EXPECT_EQ(editor.input.line(), c.line + "\r\n");
    const int first = c.rows >= 4 ? 2 : 1;
    for (std::size_t k = 0; k < c.shown.size(); ++k) {
        EXPECT_EQ(editor.vterm.row(first + static_cast<int>(k)), c.shown[k]) << "row " << first + static_cast<int>(k);
    }
    EXPECT_EQ(editor.vterm.cursor(), c.cursor);
}

const std::string ones_30(30, '1');
const WrapCase wrap_cases[] = {
    {"Esc erases the rows below the first", 6, {ones_30, "\x1b", "\r"}, "", {"abc:", "", ""}, {1, 3}},
    {"typing after Esc", 6, {ones_30, "\x1b", "7\r"}, "7", {"abc: 7", "", ""}, {1, 3}},
    {"Home goes back to the first row",
     6,
     {"9" + std::string(20, ' ') + home + "3\r"},
     "3" + std::string(20, ' '),
     {"abc: 3", ""},
     {1, 4}},
    {"Backspace back over the row end",
     6,
     {std::string(16, 'x') + "\x7f\x7f\r"},
     std::string(14, 'x'),
     {"abc: " + std::string(14, 'x'), ""},
     {1, 3}},
    {"Left back over the row end, then overwrite",
     6,
     {std::string(17, 'x') + left + left + left + "y\r"},
     std::string(14, 'x') + "yxx",
     {"abc: " + std::string(14, 'x') + "y", "xx"},
     {1, 4}},
    {"Right and End over the row end",
     6,
     {std::string(17, 'x') + home + right + "y" + end + "z\r"},
     "xy" + std::string(15, 'x') + "z",
     {"abc: xy" + std::string(13, 'x'), "xxz"},
     {1, 4}},
    {"a bell takes one cell", 6, {"1\a\x7f\r"}, "1", {"abc: 1"}, {1, 3}},
    {"a bell within the line", 6, {"1\a2\r"}, "1\a2", {"abc: 1\u20222"}, {1, 3}},
    {"the screen scrolled under the answer", 2, {ones_30 + home + "x", "\x1b", "5\r"}, "5", {"abc: 5", ""}, {1, 2}},
    {"the start scrolled off the top",
     2,
     {std::string(45, '1') + home + "x" + end + "\x7f\r"},
     "x" + std::string(43, '1'),
     {std::string(9, '1'), ""},
     {1, 2}},
};

INSTANTIATE_TEST_SUITE_P(Keys, WrappedAnswers, ::testing::ValuesIn(wrap_cases));

struct ReadCase {
    const char* what;
    std::string typed;
    std::vector<std::optional<std::int32_t>> values;
    Position cursor;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class NumberReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(NumberReading, ReadsOneNumberPerLine) {
    Editor editor;
    editor.type({GetParam().typed});
    for (const auto& expected : GetParam().values) {
        EXPECT_EQ(editor.input.read_number(), expected) << GetParam().what;
    }
    EXPECT_EQ(editor.vterm.cursor(), GetParam().cursor) << GetParam().what;
}

const ReadCase read_cases[] = {
    {"a number", "5\r", {5}, {1, 2}},
    {"Enter alone waits on the next row", "\r\r5\r", {5}, {1, 4}},
    {"blanks and tabs before and after", "  \t 42 \t\r", {42}, {1, 2}},
    {"the rest of the line is ignored", "1 2\r7 x\r", {1, 7}, {1, 3}},
    {"a word that is not a number", "12abc\r", {std::nullopt}, {1, 2}},
    {"a lone minus sign", "-\r", {std::nullopt}, {1, 2}},
    {"the end of input", "", {std::nullopt}, {1, 2}},
    {"the end of input after blank lines", "\r \r", {std::nullopt}, {1, 4}},
};

INSTANTIATE_TEST_SUITE_P(Lines, NumberReading, ::testing::ValuesIn(read_cases));

TEST(NumberReading, ALineFeedAfterAPauseIsAnEnterOfItsOwn) {
    // As Ctrl+J typed at the closing pause, some time after the answer's Enter.
    Editor editor;
    editor.type({"12\r", "\n"});
    EXPECT_EQ(editor.input.read_number(), 12);
    EXPECT_TRUE(editor.input.edit_line());
    EXPECT_EQ(editor.input.line(), "\r\n");
}

TEST(NumberReading, ALineFeedInAStreamIsEnter) {
    Editor editor;
    editor.type({"12\r\n75\n"});
    EXPECT_EQ(editor.input.read_number(), 12);
    EXPECT_EQ(editor.input.read_number(), 75);
    EXPECT_EQ(editor.vterm.row(1), "12");
    EXPECT_EQ(editor.vterm.row(2), "75");
}

} // namespace

namespace {

// Keys typed in one burst with the last answer, for the shell after the
// program: the byte looked at after the answer's Enter (was it a line
// feed, its pair?) is not the program's, and goes back to the terminal at
// the end of the run with the ones not read at all.
struct LastAnswer {
    const char* what;
    std::string keys;
    bool number; // the answer is read as a number (else the closing pause)
    std::string returned;
};
void PrintTo(const LastAnswer& c, std::ostream* os) { *os << c.what; }

class AfterTheLastAnswer : public ::testing::TestWithParam<LastAnswer> {};

TEST_P(AfterTheLastAnswer, TheByteLookedAtIsGivenBack) {
    Editor editor;
    editor.terminal.type(GetParam().keys);
    if (GetParam().number) {
        EXPECT_FALSE(editor.input.read_number());
    } else {
        editor.input.wait_for_enter();
    }
    editor.input.return_unread();
    EXPECT_EQ(editor.terminal.returned(), GetParam().returned);
}

INSTANTIATE_TEST_SUITE_P(Ends, AfterTheLastAnswer,
                         ::testing::Values(LastAnswer{"not a number", "abc\rxyz\r", true, "x"},
                                           LastAnswer{"the closing pause", "\rls\r", false, "l"},
                                           LastAnswer{"Enter as CR LF", "\r\nls", false, ""},
                                           LastAnswer{"Esc after the Enter", "\r\x1b[A", false, "\x1b"}));

TEST(AfterAnEnter, TheByteLookedAtIsTheNextAnswersFirst) {
    Editor editor;
    editor.terminal.type("12\r75\r");
    EXPECT_EQ(editor.input.read_number(), 12);
    EXPECT_EQ(editor.input.read_number(), 75);
    editor.input.return_unread();
    EXPECT_EQ(editor.terminal.returned(), "");
}

} // namespace
