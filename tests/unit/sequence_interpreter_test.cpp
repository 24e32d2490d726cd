#include "platform/platform.hpp"
#include "platform/sequence_interpreter.hpp"
#include "screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using console::CellConsole;
using console::GridPoint;
using console::SequenceInterpreter;

std::string hex(std::uint16_t attribute) {
    char text[8];
    (void)std::snprintf(text, sizeof text, "%02X", attribute);
    return text;
}

std::string ascii(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        out += c < 0x80 ? static_cast<char>(c) : '?';
        if (c >= 0x80) {
            out += std::to_string(static_cast<int>(c));
        }
    }
    return out;
}

// Writes down every console operation as a line of text.
class RecordingConsole final : public CellConsole {
public:
    void write_cells(GridPoint at, std::u16string_view text, std::uint16_t attribute) override {
        log.push_back("text " + where(at) + " " + ascii(text) + " " + hex(attribute));
    }
    void fill_cells(GridPoint at, int count, std::uint16_t attribute) override {
        log.push_back("fill " + where(at) + " " + std::to_string(count) + " " + hex(attribute));
    }
    void scroll_up(std::uint16_t attribute) override { log.push_back("scroll " + hex(attribute)); }
    void set_cursor(GridPoint at) override { log.push_back("cursor " + where(at)); }
    void set_attribute(std::uint16_t attribute) override { log.push_back("attribute " + hex(attribute)); }

    std::vector<std::string> log;

private:
    static std::string where(GridPoint at) { return std::to_string(at.x) + "," + std::to_string(at.y); }
};

struct TranslationCase {
    const char* what;
    std::vector<std::string> writes; // one write each
    std::vector<std::string> operations;
};
void PrintTo(const TranslationCase& c, std::ostream* os) { *os << c.what; }

class Translation : public ::testing::TestWithParam<TranslationCase> {};

// A window of 6 columns and 3 rows, found in yellow on blue (1E): what SGR 0
// and the default colours give back is the console's own attribute, which
// need not be light grey on black.
TEST_P(Translation, CarriesOutTheSequencesWithTheCellFunctions) {
    RecordingConsole console;
    SequenceInterpreter interpreter(console, {6, 3}, 0x1E);
    for (const auto& bytes : GetParam().writes) {
        interpreter.write(bytes);
    }
    EXPECT_EQ(console.log, GetParam().operations);
}

const TranslationCase cases[] = {
    {"text at the cursor", {"ab"}, {"text 0,0 ab 1E", "cursor 2,0"}},
    {"the screen's colours", {"\x1b[0;30;47mab"}, {"text 0,0 ab 70", "attribute 70", "cursor 2,0"}},
    {"a colour change within a row",
     {"\x1b[0;30;47ma\x1b[90;40mb\x1b[30;47m|"},
     {"text 0,0 a 70", "text 1,0 b 08", "text 2,0 | 70", "attribute 70", "cursor 3,0"}},
    {"bright colours", {"\x1b[94;101mx"}, {"text 0,0 x C9", "attribute C9", "cursor 1,0"}},
    {"a dark foreground keeps the bright background, a background the bright foreground",
     {"\x1b[101;31mx\x1b[92;44my"},
     {"text 0,0 x C4", "text 1,0 y 1A", "attribute 1A", "cursor 2,0"}},
    {"SGR 0 gives back the colours found",
     {"\x1b[30;47mx", "\x1b[0m"},
     {"text 0,0 x 70", "attribute 70", "cursor 1,0", "attribute 1E"}},
    {"SGR 0 among other parameters", {"\x1b[31;42;0mx"}, {"text 0,0 x 1E", "cursor 1,0"}},
    {"default colours give back those found",
     {"\x1b[30;47m\x1b[39mx\x1b[49my"},
     {"text 0,0 x 7E", "text 1,0 y 1E", "cursor 2,0"}},
    {"CUP with and without parameters",
     {"\x1b[2;4Hx\x1b[Hy\x1b[3Hz"},
     {"text 3,1 x 1E", "text 0,0 y 1E", "text 0,2 z 1E", "cursor 1,2"}},
    {"CUP outside the window stops at its edge", {"\x1b[9;99H"}, {"cursor 5,2"}},
    {"relative moves", {"\x1b[2;3H\x1b[2C\x1b[D\x1b[A\x1b[2B"}, {"cursor 3,2"}},
    {"cursor up", {"\x1b[3;3H\x1b[2Ax"}, {"text 2,0 x 1E", "cursor 3,0"}},
    {"cursor up stops at the top row", {"\x1b[2;5H\x1b[9A"}, {"cursor 4,0"}},
    {"counts as large as an int stop at the edge", {"\x1b[2;2H\x1b[2147483647B\x1b[2147483647C"}, {"cursor 5,2"}},
    {"counts larger than an int stop at the edge", {"\x1b[2;3H\x1b[99999999999A\x1b[99999999999D"}, {"cursor 0,0"}},
    {"a count of 0 moves one", {"\x1b[2;3H\x1b[0D"}, {"cursor 1,1"}},
    {"the column on its own", {"\x1b[2;2H\x1b[5Gx\x1b[Gz"}, {"text 4,1 x 1E", "text 0,1 z 1E", "cursor 1,1"}},
    {"CR, LF and BS", {"ab\r\nc\bd"}, {"text 0,0 ab 1E", "text 0,1 c 1E", "text 0,1 d 1E", "cursor 1,1"}},
    {"BS in column 1 stays", {"\b\bx"}, {"text 0,0 x 1E", "cursor 1,0"}},
    {"the wrap waits for the next glyph", {"abcdef"}, {"text 0,0 abcdef 1E", "cursor 5,0"}},
    {"the next glyph wraps", {"abcdefg"}, {"text 0,0 abcdef 1E", "text 0,1 g 1E", "cursor 1,1"}},
    {"CR LF after the last column", {"abcdef\r\nx"}, {"text 0,0 abcdef 1E", "text 0,1 x 1E", "cursor 1,1"}},
    {"LF after the last column ends the wait for the wrap",
     {"abcdef\nx"},
     {"text 0,0 abcdef 1E", "text 5,1 x 1E", "cursor 5,1"}},
    {"a cursor position ends the wait for the wrap",
     {"abcdef\x1b[2;2Hx"},
     {"text 0,0 abcdef 1E", "text 1,1 x 1E", "cursor 2,1"}},
    {"BS ends the wait for the wrap", {"abcdef\bx"}, {"text 0,0 abcdef 1E", "text 4,0 x 1E", "cursor 5,0"}},
    {"LF on the bottom row scrolls, in the current colours",
     {"\x1b[3;1H\x1b[30;47m\n"},
     {"scroll 70", "attribute 70", "cursor 0,2"}},
    {"after a scroll the cursor is set again, though its place in the window is the same",
     {"\x1b[3;3H", "\n"},
     {"cursor 2,2", "scroll 1E", "cursor 2,2"}},
    {"LF elsewhere does not scroll", {"\n\n"}, {"cursor 0,2"}},
    {"a glyph in the last cell waits; the next scrolls",
     {"\x1b[3;6Hx", "y"},
     {"text 5,2 x 1E", "cursor 5,2", "scroll 1E", "text 0,2 y 1E", "cursor 1,2"}},
    {"erase in display", {"\x1b[2;3H\x1b[J"}, {"fill 2,1 4 1E", "fill 0,2 6 1E", "cursor 2,1"}},
    {"erase the whole display", {"\x1b[2J"}, {"fill 0,0 6 1E", "fill 0,1 6 1E", "fill 0,2 6 1E", "cursor 0,0"}},
    {"erase to the cursor", {"\x1b[2;3H\x1b[1J"}, {"fill 0,1 3 1E", "fill 0,0 6 1E", "cursor 2,1"}},
    {"erase in line",
     {"\x1b[2;3H\x1b[K\x1b[1K\x1b[2K"},
     {"fill 2,1 4 1E", "fill 0,1 3 1E", "fill 0,1 6 1E", "cursor 2,1"}},
    {"erase in line in the current colours",
     {"\x1b[2;3H\x1b[31;42m\x1b[K\x1b[1K\x1b[2K"},
     {"fill 2,1 4 24", "fill 0,1 3 24", "fill 0,1 6 24", "attribute 24", "cursor 2,1"}},
    {"erase in display in the current colours",
     {"\x1b[2;3H\x1b[34;43m\x1b[J\x1b[1J\x1b[2J"},
     {"fill 2,1 4 61", "fill 0,2 6 61", "fill 0,1 3 61", "fill 0,0 6 61", "fill 0,0 6 61", "fill 0,1 6 61",
      "fill 0,2 6 61", "attribute 61", "cursor 2,1"}},
    {"UTF-8 text", {"\xe2\x94\x80\xe2\x94\xac\xc3\xa9"}, {"text 0,0 ?9472?9516?233 1E", "cursor 3,0"}},
    {"UTF-8 cut between writes", {"\xe2\x94", "\x80"}, {"cursor 0,0", "text 0,0 ?9472 1E", "cursor 1,0"}},
    {"beyond U+FFFF a cell shows U+FFFD", {"\xf0\x9f\x98\x80"}, {"text 0,0 ?65533 1E", "cursor 1,0"}},
    // The key decoder's rule: the shortest form of a code point up to
    // U+10FFFF that is not a surrogate.
    {"invalid UTF-8 shows nothing",
     {"\xc0\x80\xe0\x80\xa0\xed\xa0\x80\xf4\x90\x80\x80\xf5\x80\x80x"},
     {"text 0,0 x 1E", "cursor 1,0"}},
    {"UTF-8 cut short by ASCII or another character", {"\xe2\x94x\xe2\xc3\xa9"}, {"text 0,0 x?233 1E", "cursor 2,0"}},
    {"a sequence cut between writes", {"\x1b[2;", "4Hx"}, {"cursor 0,0", "text 3,1 x 1E", "cursor 4,1"}},
    {"CAN ends a sequence", {"\x1b[2\x18x"}, {"text 0,0 x 1E", "cursor 1,0"}},
    {"other sequences and controls are ignored", {"\x1b[?25l\x1b(B\x07\x1b[5ta"}, {"text 0,0 a 1E", "cursor 1,0"}},
    {"moves that neither the screen nor the console's check sends are ignored: row, the other cursor position",
     {"\x1b[2;2H\x1b[3dy\x1b[3;3fz"},
     {"text 1,1 yz 1E", "cursor 3,1"}},
    {"private sequences are ignored, whatever their final byte",
     {"\x1b[?2J\x1b[?5;5H\x1b[>31m\x1b[=1Kx"},
     {"text 0,0 x 1E", "cursor 1,0"}},
};

INSTANTIATE_TEST_SUITE_P(Bytes, Translation, ::testing::ValuesIn(cases));

// A console as Windows keeps one: a buffer of rows, of which the window
// shows the rows from `top` on. Its cursor is a cell of the buffer: moving
// the window down leaves the cursor where it was, so that it shows one row
// higher. At the end of the buffer the rows themselves move up.
class BufferConsole final : public CellConsole {
public:
    BufferConsole(int columns, int window_rows, int buffer_rows, std::uint16_t attribute)
        : columns_(columns), window_rows_(window_rows), attribute_(attribute),
          rows_(static_cast<std::size_t>(buffer_rows), blank_row(attribute)) {}

    void write_cells(GridPoint at, std::u16string_view text, std::uint16_t attribute) override {
        for (std::size_t k = 0; k < text.size(); ++k) {
            row(top_ + at.y)[static_cast<std::size_t>(at.x) + k] = {text[k], attribute};
        }
    }
    void fill_cells(GridPoint at, int count, std::uint16_t attribute) override {
        std::fill_n(row(top_ + at.y).begin() + at.x, count, Cell{u' ', attribute});
    }
    void scroll_up(std::uint16_t attribute) override {
        if (top_ + window_rows_ < static_cast<int>(rows_.size())) {
            ++top_;
        } else {
            rows_.erase(rows_.begin());
            rows_.push_back(blank_row(attribute));
        }
        fill_cells({0, window_rows_ - 1}, columns_, attribute);
    }
    void set_cursor(GridPoint at) override { cursor_ = {at.x, top_ + at.y}; }
    void set_attribute(std::uint16_t attribute) override { attribute_ = attribute; }

    // What a shell writes after the program: text at the cursor, in the
    // console's attribute.
    void shell_writes(std::u16string_view text) {
        for (const char16_t c : text) {
            row(cursor_.y)[static_cast<std::size_t>(cursor_.x++)] = {c, attribute_};
        }
    }

    [[nodiscard]] std::vector<std::string> text() const {
        std::vector<std::string> out;
        for (const auto& cells : rows_) {
            std::string line;
            for (const auto& cell : cells) {
                line += static_cast<char>(cell.c);
            }
            line.erase(line.find_last_not_of(' ') + 1);
            out.push_back(line);
        }
        return out;
    }
    [[nodiscard]] std::uint16_t attribute_at(int x, int y) const {
        return rows_[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)].attribute;
    }
    [[nodiscard]] GridPoint cursor() const { return cursor_; }

private:
    struct Cell {
        char16_t c;
        std::uint16_t attribute;
    };
    [[nodiscard]] std::vector<Cell> blank_row(std::uint16_t attribute) const {
        return std::vector<Cell>(static_cast<std::size_t>(columns_), Cell{u' ', attribute});
    }
    std::vector<Cell>& row(int y) { return rows_.at(static_cast<std::size_t>(y)); }

    int columns_;
    int window_rows_;
    std::uint16_t attribute_;
    std::vector<std::vector<Cell>> rows_;
    int top_ = 0;
    GridPoint cursor_{0, 0};
};

// The screen's output carried out on the console's cells, as on a Windows
// console without virtual-terminal processing.
class CellTerminal final : public console::Terminal {
public:
    CellTerminal(CellConsole& console, console::Size size, std::uint16_t found) : interpreter_(console, size, found) {}
    void write(std::string_view bytes) override { interpreter_.write(bytes); }
    Input read(int /*timeout_ms*/) override { return {ReadStatus::End, 0}; }
    [[nodiscard]] bool erases_in_current_colours() const override { return true; }

private:
    SequenceInterpreter interpreter_;
};

class TallBuffer : public ::testing::TestWithParam<int> {};

// A run on a window of 4 rows, as the programs end one: rows of text, the
// result, the line end of the closing Enter, the colours handed back. The
// shell's prompt then goes on the row below, whether the window moved down
// the buffer, the rows moved up in it, or first the one and then the other.
TEST_P(TallBuffer, TheCursorEndsBelowTheLastRowAndThePromptTouchesNoneOfIt) {
    const int buffer_rows = GetParam();
    constexpr int columns = 10;
    BufferConsole cells(columns, 4, buffer_rows, 0x1E);
    CellTerminal terminal(cells, {columns, 4}, 0x1E);
    console::Screen screen(terminal, {columns, 4});
    screen.set_background(7);
    screen.set_foreground(0);
    screen.clear_screen();
    std::vector<std::string> run;
    for (int k = 1; k <= 9; ++k) {
        run.push_back("line " + std::to_string(k));
        screen.write_line(run.back());
    }
    run.emplace_back("result");
    screen.write_text(run.back());
    screen.end_line();
    screen.end_line(); // the closing Enter
    run.emplace_back();
    screen.release_colours();
    cells.shell_writes(u"C>");
    run.emplace_back("C>");

    // The buffer keeps the last rows of the run; rows below it stay blank.
    auto kept = std::vector<std::string>(run.end() - std::min<std::ptrdiff_t>(buffer_rows, std::ssize(run)), run.end());
    const int prompt_row = static_cast<int>(kept.size()) - 1;
    kept.resize(static_cast<std::size_t>(buffer_rows));
    EXPECT_EQ(cells.text(), kept);
    EXPECT_EQ(cells.cursor(), (GridPoint{2, prompt_row}));
    for (int x = 0; x < columns; ++x) {
        ASSERT_EQ(hex(cells.attribute_at(x, prompt_row - 2)), "70") << x; // the result's row
    }
    EXPECT_EQ(hex(cells.attribute_at(0, prompt_row)), "1E"); // the shell's colours, handed back
}

// The buffer the window, a buffer the window reaches the end of, a buffer
// with room for the whole run.
INSTANTIATE_TEST_SUITE_P(Rows, TallBuffer, ::testing::Values(4, 7, 30));

} // namespace
