/*
 * Feeds byte strings to a SequenceInterpreter and compares the console operations it asks for with
 * a list of expected ones. The interpreter works on a RecordingConsole, which turns each call into
 * a line of its log, and one parameterised test plays each table row on a fresh pair. The whole
 * log is compared in order, so a missing, extra or reordered operation fails the case. Some rows
 * split their bytes over two writes, which also checks the state kept between writes.
 */
#include "cell_console.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using console::CellConsole;
using console::GridPoint;
using console::SequenceInterpreter;

// Pads to two upper-case digits, so 7 gives "07". A 16-bit value needs at most four digits and the
// terminator, which fits the buffer.
std::string hex(std::uint16_t attribute) {
    char text[8];
    (void)std::snprintf(text, sizeof text, "%02X", attribute);
    return text;
}

// Keeps the log plain ASCII: a code unit from 0x80 up becomes '?' and its decimal value, so U+2500
// reads ?9472 and U+00E9 reads ?233.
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

    // Grows across writes, so the operations of a second write follow those of the first.
    std::vector<std::string> log;

private:
    static std::string where(GridPoint at) { return std::to_string(at.x) + "," + std::to_string(at.y); }
};

struct TranslationCase {
    const char* what;
    std::vector<std::string> writes; // one write each
    std::vector<std::string> operations;
};
// GoogleTest finds this by argument-dependent lookup and prints the case by its name instead of
// dumping its contents.
void PrintTo(const TranslationCase& c, std::ostream* os) { *os << c.what; }

class Translation : public ::testing::TestWithParam<TranslationCase> {};

// A window of 6 columns and 3 rows, found in light grey on black (07).
TEST_P(Translation, CarriesOutTheSequencesWithTheCellFunctions) {
    RecordingConsole console;
    SequenceInterpreter interpreter(console, {6, 3}, 0x07);
    // One interpreter takes all the writes, so a sequence or character cut at the end of one is
    // completed by the next.
    for (const auto& bytes : GetParam().writes) {
        interpreter.write(bytes);
    }
    EXPECT_EQ(console.log, GetParam().operations);
}

// The log counts cells from 0 while CUP counts from 1, so ESC[2;4H lands on 3,1. An attribute has
// the background in its high digit and the foreground in its low one: 30;47 gives 70, and 94;101
// gives C9 because the console's colour numbers swap red and blue against SGR. In these rows the
// first write ends by setting the cursor even if it has not moved; the later write of only ESC[0m
// sets the attribute alone.
const TranslationCase cases[] = {
    {"text at the cursor", {"ab"}, {"text 0,0 ab 07", "cursor 2,0"}},
    {"the screen's colours", {"\x1b[0;30;47mab"}, {"text 0,0 ab 70", "attribute 70", "cursor 2,0"}},
    {"a colour change within a row",
     {"\x1b[0;30;47ma\x1b[90;40mb\x1b[30;47m|"},
     {"text 0,0 a 70", "text 1,0 b 08", "text 2,0 | 70", "attribute 70", "cursor 3,0"}},
    {"bright colours", {"\x1b[94;101mx"}, {"text 0,0 x C9", "attribute C9", "cursor 1,0"}},
    {"SGR 0 gives back the colours found",
     {"\x1b[30;47mx", "\x1b[0m"},
     {"text 0,0 x 70", "attribute 70", "cursor 1,0", "attribute 07"}},
    {"default colours", {"\x1b[30;47m\x1b[39mx\x1b[49my"}, {"text 0,0 x 77", "text 1,0 y 07", "cursor 2,0"}},
    {"CUP with and without parameters",
     {"\x1b[2;4Hx\x1b[Hy\x1b[3Hz"},
     {"text 3,1 x 07", "text 0,0 y 07", "text 0,2 z 07", "cursor 1,2"}},
    {"CUP outside the window stops at its edge", {"\x1b[9;99H"}, {"cursor 5,2"}},
    {"relative moves", {"\x1b[2;3H\x1b[2C\x1b[D\x1b[A\x1b[2B"}, {"cursor 3,2"}},
    {"a count of 0 moves one", {"\x1b[2;3H\x1b[0D"}, {"cursor 1,1"}},
    {"CR, LF and BS", {"ab\r\nc\bd"}, {"text 0,0 ab 07", "text 0,1 c 07", "text 0,1 d 07", "cursor 1,1"}},
    {"BS in column 1 stays", {"\b\bx"}, {"text 0,0 x 07", "cursor 1,0"}},
    {"the wrap waits for the next glyph", {"abcdef"}, {"text 0,0 abcdef 07", "cursor 5,0"}},
    {"the next glyph wraps", {"abcdefg"}, {"text 0,0 abcdef 07", "text 0,1 g 07", "cursor 1,1"}},
    {"CR LF after the last column", {"abcdef\r\nx"}, {"text 0,0 abcdef 07", "text 0,1 x 07", "cursor 1,1"}},
    {"LF on the bottom row scrolls, in the current colours",
     {"\x1b[3;1H\x1b[30;47m\n"},
     {"scroll 70", "attribute 70", "cursor 0,2"}},
    {"LF elsewhere does not scroll", {"\n\n"}, {"cursor 0,2"}},
    {"a glyph in the last cell waits; the next scrolls",
     {"\x1b[3;6Hx", "y"},
     {"text 5,2 x 07", "cursor 5,2", "scroll 07", "text 0,2 y 07", "cursor 1,2"}},
    {"erase in display", {"\x1b[2;3H\x1b[J"}, {"fill 2,1 4 07", "fill 0,2 6 07", "cursor 2,1"}},
    {"erase the whole display", {"\x1b[2J"}, {"fill 0,0 6 07", "fill 0,1 6 07", "fill 0,2 6 07", "cursor 0,0"}},
    {"erase to the cursor", {"\x1b[2;3H\x1b[1J"}, {"fill 0,1 3 07", "fill 0,0 6 07", "cursor 2,1"}},
    {"erase in line",
     {"\x1b[2;3H\x1b[K\x1b[1K\x1b[2K"},
     {"fill 2,1 4 07", "fill 0,1 3 07", "fill 0,1 6 07", "cursor 2,1"}},
    {"UTF-8 text", {"\xe2\x94\x80\xe2\x94\xac\xc3\xa9"}, {"text 0,0 ?9472?9516?233 07", "cursor 3,0"}},
    {"UTF-8 cut between writes", {"\xe2\x94", "\x80"}, {"cursor 0,0", "text 0,0 ?9472 07", "cursor 1,0"}},
    {"a sequence cut between writes", {"\x1b[2;", "4Hx"}, {"cursor 0,0", "text 3,1 x 07", "cursor 4,1"}},
    {"CAN ends a sequence", {"\x1b[2\x18x"}, {"text 0,0 x 07", "cursor 1,0"}},
    {"other sequences and controls are ignored", {"\x1b[?25l\x1b(B\x07\x1b[5ta"}, {"text 0,0 a 07", "cursor 1,0"}},
};

INSTANTIATE_TEST_SUITE_P(Bytes, Translation, ::testing::ValuesIn(cases));

} // namespace
