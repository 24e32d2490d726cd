/*
 * Exercises line input in two layers on an emulated terminal: a LineEditor fed ready-made keys,
 * then a LineInput that reads bytes from a scripted terminal and gives lines or numbers. Both
 * fixtures chain a VtermScreen, a ScriptedTerminal and a Screen, so a test can compare the stored
 * line with what the rows and the cursor show. With the bare editor, a line has to be begun at the
 * cursor before its keys are fed, and Enter closes it. The tables cover editing, wrapping,
 * scrolling, keys that send nothing, and bytes left over after the last answer.
 */
#include "key_decoder.hpp"
#include "line_editor.hpp"
#include "line_input.hpp"
#include "scripted_terminal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using console::Key;
using console::LineEditor;
using testing_support::Position;
using testing_support::ScriptedTerminal;
using testing_support::VtermScreen;

using Keys = std::vector<Key>;

// Makes a Byte key of each character without decoding it, so "\t" or "\x82" is stored as that very
// byte and does not act as a special key.
Keys typed(std::string_view text) {
    Keys keys;
    for (const char c : text) {
        keys.push_back({Key::Kind::Byte, static_cast<std::uint8_t>(c)});
    }
    return keys;
}
// The left list is taken by value and returned, so chains such as typed("12") + enter build new
// lists and leave shared ones like ones_30 unchanged.
Keys operator+(Keys keys, const Keys& more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}
Keys operator+(Keys keys, Key key) {
    keys.push_back(key);
    return keys;
}
// Puts a key in front of a list. There is no overload here for two single keys, which is why a
// table row brackets backspace + (backspace + typed("5")).
Keys operator+(Key key, Keys keys) {
    keys.insert(keys.begin(), key);
    return keys;
}

const Key left{Key::Kind::Left, 0};
const Key right{Key::Kind::Right, 0};
const Key home{Key::Kind::Home, 0};
const Key end{Key::Kind::End, 0};
const Key backspace{Key::Kind::Backspace, 0};
const Key erase_line{Key::Kind::EraseLine, 0};
const Key ignored{Key::Kind::Ignored, 0};
const Key enter{Key::Kind::Enter, 0};

// The line editor fed keys directly, on a small real screen.
struct KeyedEditor {
    // Columns come first here, as in the pair given to Screen, while VtermScreen takes rows first;
    // swapping them would compile without complaint.
    explicit KeyedEditor(int cols = 80, int rows = 8)
        : vterm(rows, cols), terminal(vterm), screen(terminal, {cols, rows}), editor(screen) {
        screen.clear_screen();
    }
    // A new line, from where the cursor stands.
    void begin() { editor.begin({screen.where_x(), screen.where_y()}, screen.scrolls()); }
    // A line's keys: every one before the last (Enter) leaves it open.
    void feed_line(const Keys& keys) {
        // back() on an empty list would be undefined, so an empty one stops here. A failed ASSERT
        // leaves only this function; the calling test goes on.
        ASSERT_FALSE(keys.empty());
        // Comparing k + 1 keeps the last key out of the loop without subtracting from an unsigned
        // size.
        for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
            ASSERT_EQ(editor.feed(keys[k]), LineEditor::Step::More) << "key " << k;
        }
        ASSERT_EQ(editor.feed(keys.back()), LineEditor::Step::Done);
    }
    // The order of these members matters: they are initialised in the order declared, and each of
    // the later ones is built from those above it.
    VtermScreen vterm;
    ScriptedTerminal terminal;
    console::Screen screen;
    LineEditor editor;
};

struct KeyCase {
    const char* what;
    Keys keys;        // ends with Enter
    std::string line; // as stored
    std::string echo; // what the row shows afterwards
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

class LineEditing : public ::testing::TestWithParam<KeyCase> {};

TEST_P(LineEditing, StoresAndEchoesTheEditedLine) {
    KeyedEditor editor;
    editor.begin();
    editor.feed_line(GetParam().keys);
    EXPECT_EQ(editor.editor.line(), GetParam().line);
    EXPECT_EQ(editor.vterm.row(1), GetParam().echo);
    // Enter puts the cursor at the start of the next row even when it stood inside the line, as
    // after "123", Left, Left, "9".
    EXPECT_EQ(editor.vterm.cursor(), (Position{1, 2}));
}

// Typing inside the line overwrites: after "123" and two Lefts the cursor is on the 2, and 9 makes
// it 193. Backspace drops the last character only when the cursor is at the end, while erasing
// works from anywhere in the line. The line is compared as bytes and the echo as glyphs, so byte
// 0x82 is stored unchanged but shown as U+00E9, and a tab takes a single cell, shown as U+25CB.
const KeyCase key_cases[] = {
    {"typing", typed("12") + enter, "12", "12"},
    {"Enter alone", {enter}, "", ""},
    {"typing overwrites after Left", typed("123") + left + left + typed("9") + enter, "193", "193"},
    {"Left at the start does nothing", left + typed("1") + enter, "1", "1"},
    {"Right re-echoes the character passed", typed("123") + home + right + typed("9") + enter, "193", "193"},
    {"Right at the end does nothing", typed("1") + right + typed("2") + enter, "12", "12"},
    {"Home then typing", typed("123") + home + typed("9") + enter, "923", "923"},
    {"End after Home", typed("123") + home + end + typed("4") + enter, "1234", "1234"},
    {"Backspace at the end drops the last character", typed("123") + backspace + enter, "12", "12"},
    {"Backspace twice", typed("123") + backspace + backspace + typed("4") + enter, "14", "14"},
    {"Backspace after Left does nothing", typed("123") + left + backspace + enter, "123", "123"},
    {"Backspace on an empty line does nothing", backspace + (backspace + typed("5")) + enter, "5", "5"},
    {"erasing the line from within it", typed("123") + left + left + erase_line + enter, "", ""},
    {"typing after the line was erased", typed("123") + erase_line + typed("45") + enter, "45", "45"},
    {"erasing the line from its start", typed("123") + home + erase_line + typed("7") + enter, "7", "7"},
    {"an ignored key", typed("1") + ignored + typed("2") + enter, "12", "12"},
    {"Tab is stored and shown", typed("1\t2") + enter, "1\t2", "1\u25CB2"},
    {"control characters are stored and shown", typed("\x01\x16\x11\x1c") + enter, "\x01\x16\x11\x1c",
     "\u263A\u25AC\u25C4\u221F"},
    {"bytes past ASCII are shown as code page 437", typed("\x82\xc4") + enter, "\x82\xc4", "\u00E9\u2500"},
};

INSTANTIATE_TEST_SUITE_P(Keys, LineEditing, ::testing::ValuesIn(key_cases));

TEST(LineEditor, KeepsAtMost254CharactersAndEchoesNoMore) {
    KeyedEditor editor;
    editor.begin();
    // The last 46 of the 300 keys find the line full. They must still answer More, as feed_line
    // asserts, so that a full line goes on waiting for Enter.
    editor.feed_line(typed(std::string(300, 'x')) + enter);
    EXPECT_EQ(editor.editor.line(), std::string(254, 'x'));
    // 254 = 3 * 80 + 14: three full rows, 14 on the fourth, the cursor below.
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(editor.vterm.row(row), std::string(80, 'x'));
    }
    EXPECT_EQ(editor.vterm.row(4), std::string(14, 'x'));
    EXPECT_EQ(editor.vterm.cursor(), (Position{1, 5}));
}

TEST(LineEditor, OverwritesWithinAFullLine) {
    KeyedEditor editor;
    editor.begin();
    editor.feed_line(typed(std::string(254, 'x')) + left + typed("yz") + enter);
    // Left puts the cursor on the 254th character, y replaces it, and z comes when the cursor is
    // past the limit again and is dropped.
    EXPECT_EQ(editor.editor.line(), std::string(253, 'x') + "y");
}

// Keys that leave the line as it is send nothing to the terminal, not even
// a cursor move.
struct StillCase {
    const char* what;
    Keys before;
    Key key;
};
void PrintTo(const StillCase& c, std::ostream* os) { *os << c.what; }

class KeysThatChangeNothing : public ::testing::TestWithParam<StillCase> {};

TEST_P(KeysThatChangeNothing, SendNothing) {
    KeyedEditor editor;
    editor.begin();
    for (const Key& key : GetParam().before) {
        ASSERT_EQ(editor.editor.feed(key), LineEditor::Step::More);
    }
    // Copies of the line and the output, taken before the key so that they keep their old contents
    // for the comparison.
    const std::string line(editor.editor.line());
    const std::string output = editor.terminal.output();
    EXPECT_EQ(editor.editor.feed(GetParam().key), LineEditor::Step::More);
    EXPECT_EQ(editor.terminal.output(), output);
    EXPECT_EQ(editor.editor.line(), line);
}

// The keys before bring the line or the cursor to a limit first: "12", Left, Left stands at the
// start, so Home has nowhere to go, and 254 characters leave no room for the y.
INSTANTIATE_TEST_SUITE_P(Keys, KeysThatChangeNothing,
                         ::testing::Values(StillCase{"Left at the start", typed("12") + home, left},
                                           StillCase{"Right at the end", typed("12"), right},
                                           StillCase{"Home at the start", typed("12") + left + left, home},
                                           StillCase{"End at the end", typed("12") + home + end, end},
                                           StillCase{"Backspace within the line", typed("12") + left, backspace},
                                           StillCase{"Backspace on an empty line", {}, backspace},
                                           StillCase{"erasing an empty line", typed("1") + backspace, erase_line},
                                           StillCase{"an ignored key", typed("12") + left, ignored},
                                           StillCase{"a character past the 254th", typed(std::string(254, 'x')),
                                                     typed("y").front()}));

TEST(LineEditor, ALineThatIsDoneTakesNoMoreKeys) {
    KeyedEditor editor;
    editor.begin();
    editor.feed_line(typed("12") + enter);
    const std::string output = editor.terminal.output();
    // A character, an erase, a move and a second Enter are all answered with Done. None may touch
    // the stored line or the screen, so a caller can still read the answer.
    for (const Key& key : typed("3") + erase_line + home + enter) {
        EXPECT_EQ(editor.editor.feed(key), LineEditor::Step::Done);
    }
    EXPECT_EQ(editor.editor.line(), "12");
    EXPECT_EQ(editor.terminal.output(), output);
}

TEST(LineEditor, EachLineStartsEmptyWhereItBegins) {
    KeyedEditor editor;
    editor.screen.write_text("a: ");
    // The prompt is written first because begin takes the cursor's place as the start of the line:
    // column 4 after "a: ", and column 5 after "bb: ".
    editor.begin();
    editor.feed_line(typed("12345") + enter);
    editor.screen.write_text("bb: ");
    editor.begin();
    // Home and End go to this line's start and end, not to the last one's.
    editor.feed_line(typed("97") + home + typed("8") + end + backspace + enter);
    // 97 becomes 87 when 8 is typed at the start; End and Backspace then drop the 7.
    EXPECT_EQ(editor.editor.line(), "8");
    EXPECT_EQ(editor.vterm.row(1), "a: 12345");
    EXPECT_EQ(editor.vterm.row(2), "bb: 8");
    EXPECT_EQ(editor.vterm.cursor(), (Position{1, 3}));
}

TEST(AnswerCell, RunsOnOverTheEndOfEachRow) {
    using console::answer_cell;
    using console::CellPosition;
    // The offset runs on from the start column. From column 16 of 80, offset 64 reaches column 80
    // and 65 wraps to column 1 below. For 253, 15 + 253 = 268 = 3 * 80 + 28, which is three rows
    // down at column 29.
    EXPECT_EQ(answer_cell({16, 4}, 80, 0), (CellPosition{16, 4}));
    EXPECT_EQ(answer_cell({16, 4}, 80, 64), (CellPosition{80, 4}));
    EXPECT_EQ(answer_cell({16, 4}, 80, 65), (CellPosition{1, 5}));
    EXPECT_EQ(answer_cell({16, 4}, 80, 253), (CellPosition{29, 7}));
    EXPECT_EQ(answer_cell({1, 1}, 20, 40), (CellPosition{1, 3}));
    EXPECT_EQ(answer_cell({6, -1}, 20, 14), (CellPosition{20, -1})); // scrolled off the top
    // A start above the screen still counts rows in the usual way: 5 + 35 = 40 = 2 * 20, so the
    // cell is two rows below row -1, at column 1 of row 1.
    EXPECT_EQ(answer_cell({6, -1}, 20, 35), (CellPosition{1, 1}));
}

// Answers longer than the rest of the row, after a prompt of five columns
// on a screen of 20: the echo is the line, across the row ends.
struct WrapCase {
    const char* what;
    // Six rows leave room for the answer below the prompt; two make the screen scroll under it.
    int rows;
    Keys keys; // Enter at the end
    std::string line;
    std::vector<std::string> shown; // the rows from the prompt's row on
    Position cursor;
};
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.what; }

class WrappedAnswers : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrappedAnswers, EchoTheLineThatIsStored) {
    const auto& c = GetParam();
    KeyedEditor editor(20, c.rows);
    // A tall screen has the prompt on row 2, so a move that went one row too far up would show. A
    // short one has it on the bottom row, where an answer that wraps must scroll.
    editor.screen.goto_xy(1, c.rows >= 4 ? 2 : c.rows);
    editor.screen.write_text("abc: ");
    editor.begin();
    editor.feed_line(c.keys);
    EXPECT_EQ(editor.editor.line(), c.line);
    // On the two-row screen the check starts at row 1, whatever has scrolled there. Thirty
    // characters scroll the prompt's row up to row 1. Forty-five need 50 cells, so the prompt
    // leaves the screen; after Backspace the last row holds 49 - 40 = 9 ones, and Enter scrolls
    // that row up to row 1.
    const int first = c.rows >= 4 ? 2 : 1;
    for (std::size_t k = 0; k < c.shown.size(); ++k) {
        EXPECT_EQ(editor.vterm.row(first + static_cast<int>(k)), c.shown[k]) << "row " << first + static_cast<int>(k);
    }
    EXPECT_EQ(editor.vterm.cursor(), c.cursor);
}

// After the five columns of the prompt, 15 of these fit on the first row of 20 and 15 go to the
// next. It stands above the table because objects set up at start-up are initialised from top to
// bottom within a source file.
const Keys ones_30 = typed(std::string(30, '1'));
const WrapCase wrap_cases[] = {
    {"erasing the line blanks the rows below the first", 6, ones_30 + erase_line + enter, "", {"abc:", "", ""}, {1, 3}},
    {"typing after the line was erased", 6, ones_30 + erase_line + typed("7") + enter, "7", {"abc: 7", "", ""}, {1, 3}},
    {"Home goes back to the first row",
     6,
     typed("9" + std::string(20, ' ')) + home + typed("3") + enter,
     "3" + std::string(20, ' '),
     {"abc: 3", ""},
     {1, 4}},
    {"Backspace back over the row end",
     6,
     typed(std::string(16, 'x')) + backspace + backspace + enter,
     std::string(14, 'x'),
     {"abc: " + std::string(14, 'x'), ""},
     {1, 3}},
    {"Left back over the row end, then overwrite",
     6,
     typed(std::string(17, 'x')) + left + left + left + typed("y") + enter,
     std::string(14, 'x') + "yxx",
     {"abc: " + std::string(14, 'x') + "y", "xx"},
     {1, 4}},
    {"Right and End over the row end",
     6,
     typed(std::string(17, 'x')) + home + right + typed("y") + end + typed("z") + enter,
     "xy" + std::string(15, 'x') + "z",
     {"abc: xy" + std::string(13, 'x'), "xxz"},
     {1, 4}},
    {"a bell takes one cell", 6, typed("1\a") + backspace + enter, "1", {"abc: 1"}, {1, 3}},
    {"a bell within the line", 6, typed("1\a2") + enter, "1\a2", {"abc: 1\u20222"}, {1, 3}},
    {"the screen scrolled under the answer",
     2,
     ones_30 + home + typed("x") + erase_line + typed("5") + enter,
     "5",
     {"abc: 5", ""},
     {1, 2}},
    {"the start scrolled off the top",
     2,
     typed(std::string(45, '1')) + home + typed("x") + end + backspace + enter,
     "x" + std::string(43, '1'),
     {std::string(9, '1'), ""},
     {1, 2}},
};

INSTANTIATE_TEST_SUITE_P(Keys, WrappedAnswers, ::testing::ValuesIn(wrap_cases));

// The line read from the terminal: its bytes decoded into keys, with the
// pauses that end a lone Esc, and the line fed to the editor.
struct Editor {
    explicit Editor(int cols = 80, int rows = 8)
        : vterm(rows, cols), terminal(vterm), screen(terminal, {cols, rows}), input(screen, terminal) {
        screen.clear_screen();
    }
    // Each chunk is typed, then the input pauses.
    void type(const std::vector<std::string>& chunks) {
        for (const auto& chunk : chunks) {
            // The script is queued before anything reads it, so the pause is queued too. Without
            // it a lone ESC would be read together with the first byte of the next chunk.
            terminal.type(chunk);
            terminal.pause();
        }
    }
    // Declared in the order they are built from one another; input comes last because it uses both
    // the screen and the terminal.
    VtermScreen vterm;
    ScriptedTerminal terminal;
    console::Screen screen;
    console::LineInput input;
};

// These are std::string objects so that "123" + csi_left joins them; two plain literals cannot be
// added.
const std::string csi_left = "\x1b[D";
const std::string csi_right = "\x1b[C";
const std::string csi_home = "\x1b[H";
const std::string ss3_end = "\x1bOF";

struct EditCase {
    const char* what;
    std::vector<std::string> keys; // ends with Enter
    std::string line;              // as stored, without the line end
    std::string echo;              // what the row shows afterwards
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.what; }

class KeysFromTheTerminal : public ::testing::TestWithParam<EditCase> {};

TEST_P(KeysFromTheTerminal, EditTheLine) {
    Editor editor;
    editor.type(GetParam().keys);
    ASSERT_TRUE(editor.input.edit_line());
    // The stored line ends in CR LF although the keys end in CR alone; the table leaves that
    // ending out.
    EXPECT_EQ(editor.input.line(), GetParam().line + "\r\n") << GetParam().what;
    EXPECT_EQ(editor.vterm.row(1), GetParam().echo) << GetParam().what;
    EXPECT_EQ(editor.vterm.cursor(), (Position{1, 2})) << GetParam().what;
}

// The second row traces as follows: "123" with two Lefts and 9 gives 193, Home and Right pass the
// 1, 8 replaces the 9 to give 183, and End with 4 gives 1834. A typed character counts once
// however many bytes it took: C3 A9 is stored as the single byte 0x82.
const EditCase byte_cases[] = {
    {"typing", {"12\r"}, "12", "12"},
    {"Left, Right, Home and End as CSI and SS3",
     {"123" + csi_left + csi_left + "9" + csi_home + csi_right + "8" + ss3_end + "4\r"},
     "1834",
     "1834"},
    {"Home and End as 1~ and 4~", {"123\x1b[1~9\x1b[4~4\r"}, "9234", "9234"},
    {"Delete (127) is Backspace", {"123\x7f\r"}, "12", "12"},
    {"Backspace as byte 8", {"123\b\b4\r"}, "14", "14"},
    {"Ctrl+S erases like Backspace", {"123\x13\r"}, "12", "12"},
    {"Esc erases the whole line", {"123" + csi_left + csi_left, "\x1b", "\r"}, "", ""},
    {"Esc then typing", {"123", "\x1b", "45\r"}, "45", "45"},
    {"Ctrl+Y erases the whole line",
     {"123" + csi_home +
      "\x19"
      "7\r"},
     "7",
     "7"},
    {"Ctrl+Z is ignored",
     {"1\x1a"
      "2\r"},
     "12",
     "12"},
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

INSTANTIATE_TEST_SUITE_P(Bytes, KeysFromTheTerminal, ::testing::ValuesIn(byte_cases));

TEST(LineInput, ALineLongerThan254CharactersIsCutThere) {
    Editor editor;
    editor.type({std::string(300, 'x') + "\r"});
    ASSERT_TRUE(editor.input.edit_line());
    // The limit covers the typed characters only; the CR LF is added to it, which makes 256 bytes
    // in all.
    EXPECT_EQ(editor.input.line(), std::string(254, 'x') + "\r\n");
}

TEST(LineInput, EndOfInputEndsTheLineSoFar) {
    Editor editor;
    editor.type({"42"});
    // No Enter comes after 42. The end of input closes the line as Enter would, line end and
    // cursor move included, and only the next call, which finds nothing to read, returns false.
    ASSERT_TRUE(editor.input.edit_line());
    EXPECT_EQ(editor.input.line(), "42\r\n");
    EXPECT_EQ(editor.vterm.cursor(), (Position{1, 2}));
    EXPECT_FALSE(editor.input.edit_line());
}

struct ReadCase {
    const char* what;
    std::string typed;
    // One entry for each call of read_number; nullopt stands for a word that is no number or for
    // the end of input.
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

// Blank lines are passed over inside one call, but each still moves the cursor down: two of them
// and the 5 end on row 4. The first word has to be a number as a whole, so "12abc" gives nothing
// rather than 12, while "1 2" gives 1. The end of input also moves down a row, so "\r \r" ends on
// row 4 after two blank lines.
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
    // Without the pause the LF would be taken as the pair of the CR. Here it opens and ends an
    // empty line, which edit_line returns where read_number would have passed over it.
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
    // The value alone would not reveal a CR LF counted as two Enters, because read_number passes
    // over blank lines. The extra Enter would show here, by pushing 75 down to row 3.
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
    // Empty when the byte looked at was the LF of the Enter: it is used up as part of the pair,
    // and the l after it has not been looked at.
    std::string returned;
};
void PrintTo(const LastAnswer& c, std::ostream* os) { *os << c.what; }

class AfterTheLastAnswer : public ::testing::TestWithParam<LastAnswer> {};

TEST_P(AfterTheLastAnswer, TheByteLookedAtIsGivenBack) {
    Editor editor;
    // Typed straight into the terminal with no pause, since the byte after the Enter has to be
    // there at once to be looked at.
    editor.terminal.type(GetParam().keys);
    if (GetParam().number) {
        // An optional tests true whenever it holds a value, even 0, so this passes only if no
        // number was read.
        EXPECT_FALSE(editor.input.read_number());
    } else {
        editor.input.wait_for_enter();
    }
    editor.input.return_unread();
    EXPECT_EQ(editor.terminal.returned(), GetParam().returned);
}

// At most one byte is looked at, so of ESC [ A after the Enter only the ESC is given back by the
// program.
INSTANTIATE_TEST_SUITE_P(Ends, AfterTheLastAnswer,
                         ::testing::Values(LastAnswer{"not a number", "abc\rxyz\r", true, "x"},
                                           LastAnswer{"the closing pause", "\rls\r", false, "l"},
                                           LastAnswer{"Enter as CR LF", "\r\nls", false, ""},
                                           LastAnswer{"Esc after the Enter", "\r\x1b[A", false, "\x1b"}));

// The 7 looked at after the first Enter has to be kept for the second read, or that would give 5.
// Nothing follows the last CR, so nothing is handed back.
TEST(AfterAnEnter, TheByteLookedAtIsTheNextAnswersFirst) {
    Editor editor;
    editor.terminal.type("12\r75\r");
    EXPECT_EQ(editor.input.read_number(), 12);
    EXPECT_EQ(editor.input.read_number(), 75);
    editor.input.return_unread();
    EXPECT_EQ(editor.terminal.returned(), "");
}

} // namespace
