#include "screen_pen.hpp"
#include "scripted_terminal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::Position;
using testing_support::ScriptedTerminal;
using testing_support::VtermScreen;

// From the cell after a glyph to another, the pen sends the shortest move
// there is: line feeds, carriage return, backspace, a relative CSI or the
// absolute position; after a glyph in the last column it never leaves the
// move to the terminal's autowrap.
TEST(ScreenPen, MovesTheCursorByTheShortestSequence) {
    constexpr int width = 20;
    constexpr int height = 5;
    struct Case {
        Position glyph;
        Position to;
        const char* sent;
    } const cases[] = {
        {{3, 2}, {4, 2}, ""},
        {{3, 2}, {3, 2}, "\b"},
        {{3, 2}, {1, 2}, "\r"},
        {{3, 2}, {1, 4}, "\r\n\n"},
        {{3, 2}, {10, 2}, "\x1b[6C"},
        {{3, 2}, {4, 1}, "\x1b[A"},
        {{3, 1}, {3, 5}, "\b\n\n\n\n"},
        {{10, 1}, {2, 5}, "\x1b[5;2H"},
        {{10, 4}, {1, 1}, "\x1b[H"},
        {{width, 2}, {1, 3}, "\r\n"},
        {{width, 2}, {width, 2}, "\r\x1b[19C"},
        {{width, 5}, {width, 1}, "\x1b[1;20H"},
    };
    for (const auto& c : cases) {
        VtermScreen vterm(height, width);
        ScriptedTerminal terminal(vterm);
        console::ScreenPen pen(terminal, {width, height});
        pen.glyph(c.glyph.col, c.glyph.row, 'g', 0x70);
        pen.end_output({c.to.col, c.to.row});
        const std::string& sent = terminal.output();
        EXPECT_EQ(sent.substr(sent.find('g') + 1), c.sent) << c.to.col << "," << c.to.row;
        EXPECT_EQ(vterm.cursor(), c.to);
        EXPECT_EQ(vterm.cell(c.glyph.col, c.glyph.row).text, "g");
    }
}

} // namespace
