/*
 * Runs console::Screen against an emulated terminal and checks the bytes it sends as well as the
 * cells, colours and cursor they leave there. Output goes from the screen through the scripted
 * terminal, which records it and counts the writes, to the emulator, so what the screen keeps can
 * be compared with what a terminal shows. The shared fixture starts with 20 by 5 cells cleared to
 * black on grey and the cursor at the top left. The last test reads the recorded bytes as the
 * Linux console would.
 */
#include "screen.hpp"
#include "scripted_terminal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::Position;
using testing_support::ScriptedTerminal;
using testing_support::VtermScreen;

struct ScreenFixture : ::testing::Test {
    static constexpr int width = 20;
    static constexpr int height = 5;
    ScreenFixture()
        : vterm(height, width, testing_support::Erase::OwnColours), terminal(vterm), screen(terminal, {width, height}) {
        // The colours go first because clear_screen fills the cells with those current at the
        // time. Later tests count on background 7 in cells they never write.
        screen.set_background(7);
        screen.set_foreground(0);
        screen.clear_screen();
    }
    // Where the terminal shows the cursor must be where the screen keeps it.
    void expect_cursor(int col, int row) const {
        EXPECT_EQ(screen.where_x(), col);
        EXPECT_EQ(screen.where_y(), row);
        EXPECT_EQ(vterm.cursor(), (Position{col, row}));
    }
    // Members are built in the order declared: the terminal is given the emulator and the screen
    // the terminal, so the three must stay in this order.
    VtermScreen vterm;
    ScriptedTerminal terminal;
    console::Screen screen;
};

TEST_F(ScreenFixture, ClearsToBlanksInTheCurrentColours) {
    expect_cursor(1, 1);
    for (int row = 1; row <= height; ++row) {
        for (int col = 1; col <= width; ++col) {
            // ASSERT stops at the first wrong cell, where EXPECT could report all 100.
            ASSERT_EQ(vterm.cell(col, row).bg, 7) << col << "," << row;
        }
    }
}

// The console keeps blue in bit 0 and red in bit 2, ANSI the other way round, and the bright bit 8
// stays. So 14 is 8 + 6, 6 (110) mirrors to 3 (011), and the emulator reports 11.
TEST_F(ScreenFixture, ShowsColoursAsTheConsoleNumbersThem) {
    screen.write_text("a");
    screen.set_background(0);
    screen.set_foreground(8);
    screen.write_text("b");
    screen.set_background(1);  // blue, ANSI 4
    screen.set_foreground(14); // yellow, bright ANSI 3
    screen.write_text("c");
    // Bit 0x80 of the foreground value brightens the background: 4 becomes ANSI 1, and background
    // 1 becomes ANSI 4 + 8 = 12.
    screen.set_foreground(0x84); // red on bright blue
    screen.write_text("d");
    const auto a = vterm.cell(1, 1);
    const auto b = vterm.cell(2, 1);
    const auto c = vterm.cell(3, 1);
    const auto d = vterm.cell(4, 1);
    EXPECT_EQ(std::make_pair(a.fg, a.bg), std::make_pair(0, 7));
    EXPECT_EQ(std::make_pair(b.fg, b.bg), std::make_pair(8, 0));
    EXPECT_EQ(std::make_pair(c.fg, c.bg), std::make_pair(11, 4));
    EXPECT_EQ(std::make_pair(d.fg, d.bg), std::make_pair(1, 12));
}

TEST_F(ScreenFixture, EndLineOnTheBottomRowScrollsInABlankRowOfTheCurrentColours) {
    screen.write_text("top");
    screen.goto_xy(1, height);
    screen.write_text("bottom");
    screen.set_background(0);
    screen.end_line();
    expect_cursor(1, height);
    EXPECT_EQ(vterm.row(height - 1), "bottom");
    // The emulator's row text comes without trailing blanks, so an empty string stands for a blank
    // row.
    EXPECT_EQ(vterm.row(height), "");
    for (int col = 1; col <= width; ++col) {
        EXPECT_EQ(vterm.cell(col, height).bg, 0) << col;
    }
    // Only the row scrolled in takes the new background; the one that moved up keeps its own.
    EXPECT_EQ(vterm.cell(1, height - 1).bg, 7);
    // The row lost at the top is in the terminal's scrollback.
    ASSERT_EQ(vterm.scrollback().size(), 1U);
    EXPECT_EQ(vterm.scrollback()[0], "top");
}

TEST_F(ScreenFixture, AFullRowThenEndLineLeavesAnEmptyRowBetween) {
    screen.write_text(std::string(width, '#'));
    // The wrap happens with the last glyph, not with the next one, so end_line starts from row 2
    // and leaves it blank.
    expect_cursor(1, 2);
    screen.end_line();
    expect_cursor(1, 3);
    screen.write_text("x");
    EXPECT_EQ(vterm.row(1), std::string(width, '#'));
    EXPECT_EQ(vterm.row(2), "");
    EXPECT_EQ(vterm.row(3), "x");
}

TEST_F(ScreenFixture, AByteInTheLastCellScrollsAtOnce) {
    screen.goto_xy(width, height);
    screen.write_text("z");
    expect_cursor(1, height);
    EXPECT_EQ(vterm.row(height - 1), std::string(width - 1, ' ') + "z");
    EXPECT_EQ(vterm.row(height), "");
}

TEST_F(ScreenFixture, GotoOutsideTheScreenIsIgnored) {
    screen.goto_xy(4, 2);
    // The pairs (3, 0) and (3, 6) have a valid column other than 4, so a move that took just the
    // good half would be noticed.
    for (const auto& [x, y] : {std::pair{0, 2}, {width + 1, 2}, {3, 0}, {3, height + 1}, {-1, -1}}) {
        screen.goto_xy(x, y);
        expect_cursor(4, 2);
    }
    screen.goto_xy(width, height);
    expect_cursor(width, height);
}

TEST_F(ScreenFixture, ControlBytesMoveTheCursorAsTheConsoleDoes) {
    screen.write_text("\b"); // Backspace in column 1 changes nothing
    expect_cursor(1, 1);
    screen.write_text("abc\b");
    expect_cursor(3, 1);
    screen.write_text("\a"); // no sound, no cell
    expect_cursor(3, 1);
    screen.write_text("\n"); // down, same column
    expect_cursor(3, 2);
    screen.write_text("\r");
    expect_cursor(1, 2);
    // Backspace moved the cursor onto the c without erasing it.
    EXPECT_EQ(vterm.row(1), "abc");
    EXPECT_EQ(vterm.row(2), "");
}

TEST_F(ScreenFixture, BytesShowAsCodePage437Characters) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero byte, at which a view made from a plain C string would end. It
    // shows as a blank, and 0x1B shows as an arrow, so the [2J after it is text and clears
    // nothing.
    screen.write_text("\xc4\xc2\x01\x7f\xdb\x00\x1b[2J"sv);
    EXPECT_EQ(vterm.row(1), "\u2500\u252C\u263A\u2302\u2588 \u2190[2J");
}

TEST_F(ScreenFixture, RepaintsWhatOthersWroteOver) {
    screen.write_text("one");
    screen.set_background(0);
    screen.set_foreground(8);
    screen.goto_xy(5, 3);
    screen.write_text("two");
    screen.goto_xy(2, 2);
    // Fed straight to the emulator, so the screen knows nothing of the lost cells, colours and
    // cursor position.
    vterm.feed("\x1b[0m\x1b[2J\x1b[Hsomebody else\r\n$ ");
    screen.repaint();
    EXPECT_EQ(vterm.row(1), "one");
    EXPECT_EQ(vterm.row(3), "    two");
    for (int row = 1; row <= height; ++row) {
        for (int col = 1; col <= width; ++col) {
            // Each cell must come back in the colours it was written with: 0 behind "two" in
            // columns 5 to 7, and 7 elsewhere, although 0 is the current background during the
            // repaint.
            const bool lit = row == 3 && col >= 5 && col <= 7;
            ASSERT_EQ(vterm.cell(col, row).bg, lit ? 0 : 7) << col << "," << row;
        }
    }
    EXPECT_EQ(vterm.cell(5, 3).fg, 8);
    expect_cursor(2, 2);
}

TEST(ATerminalThatErasesInTheCurrentColours, IsClearedAndScrolledByItsOwnErase) {
    VtermScreen vterm(3, 10);
    ScriptedTerminal terminal(vterm, true);
    console::Screen screen(terminal, {10, 3});
    screen.set_background(7);
    screen.set_foreground(0);
    screen.clear_screen();
    // The colours must come before the erase, which fills the cells with whatever is set when it
    // arrives.
    EXPECT_EQ(terminal.output(), "\x1b[0;30;47m\x1b[H\x1b[2J");
    screen.goto_xy(1, 3);
    screen.write_text("last\r\n");
    // These six bytes are the CR LF that scrolls and the erase that colours the new bottom row.
    EXPECT_EQ(terminal.output().substr(terminal.output().size() - 6), "\r\n\x1b[2K");
    EXPECT_EQ(vterm.row(2), "last");
    for (int row = 1; row <= 3; ++row) {
        for (int col = 1; col <= 10; ++col) {
            ASSERT_EQ(vterm.cell(col, row).bg, 7) << col << "," << row;
        }
    }
    // The cells are kept all the same, for a repaint.
    vterm.feed("\x1b[0m\x1b[2J");
    screen.repaint();
    EXPECT_EQ(vterm.row(2), "last");
    EXPECT_EQ(vterm.cell(10, 3).bg, 7);
}

TEST_F(ScreenFixture, SendsEachOutputCallInOneWrite) {
    const int before = terminal.writes();
    screen.write_text("a long text that wraps over the end of the row\r\nand goes on");
    // The 46 characters before the CR LF wrap twice in 20 columns, and still everything goes out
    // together.
    EXPECT_EQ(terminal.writes(), before + 1);
}

TEST_F(ScreenFixture, SendsNoSequenceThatWouldChangeNothing) {
    screen.write_text("a");
    const auto before = terminal.output().size();
    screen.set_background(7);
    screen.set_foreground(0);
    screen.goto_xy(2, 1);
    screen.write_text("b");
    EXPECT_EQ(terminal.output().substr(before), "b");
    const int writes = terminal.writes();
    screen.goto_xy(3, 1);
    // With the cursor already at (3, 1) and no text, there is nothing to send, so not even an
    // empty write is made.
    screen.write_text("");
    EXPECT_EQ(terminal.writes(), writes);
}

} // namespace

// The Linux console's reading of SGR: 90-97 set the colour and bold, 30-37
// only the colour, so the bold stays until SGR 0 or 22. The colour it shows
// is the colour plus 8 while bold.
struct LinuxConsolePen {
    int colour = 7;
    bool bold = false;
    void feed(const std::string& bytes) {
        for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 2)) {
            const auto end = bytes.find_first_not_of("0123456789;", at + 2);
            // Sequences that end in another letter, such as cursor moves, don't touch the pen.
            if (end == std::string::npos || bytes[end] != 'm') {
                continue;
            }
            std::size_t from = at + 2;
            while (from <= end) {
                // The next semicolon may belong to a later sequence, hence the limit at end. An
                // empty parameter, as in ESC [ m, gives stop == from and counts as 0.
                const auto stop = std::min(bytes.find(';', from), end);
                const int p = stop == from ? 0 : std::stoi(bytes.substr(from, stop - from));
                if (p == 0 || p == 22) {
                    bold = false;
                    colour = p == 0 ? 7 : colour;
                } else if (p >= 30 && p <= 37) {
                    colour = p - 30;
                } else if (p >= 90 && p <= 97) {
                    colour = p - 90;
                    bold = true;
                }
                from = stop + 1;
            }
        }
    }
    [[nodiscard]] int shown() const { return colour + (bold ? 8 : 0); }
};

// On that console 90 also turns bold on, so a 30 alone afterwards would show 0 + 8, still dark
// grey. Each expected sequence therefore has a code that ends bold, 0 or 22, before the 30.
TEST_F(ScreenFixture, GoesBackFromADarkGreyForegroundToBlackOnTheLinuxConsole) {
    struct Case {
        int background;
        const char* sent; // for the change back to black on grey
    } const cases[] = {
        {0, "\x1b[0;30;47m"}, // a highlighted cell: the background changes as well
        {7, "\x1b[22;30m"},   // dark grey on the same grey
    };
    for (const auto& c : cases) {
        screen.set_background(c.background);
        screen.set_foreground(8);
        screen.write_text("x");
        const auto before = terminal.output().size();
        screen.set_background(7);
        screen.set_foreground(0);
        screen.write_text("y");
        // The y lands right after the x, so no cursor move gets into the compared bytes.
        EXPECT_EQ(terminal.output().substr(before), std::string(c.sent) + "y") << c.background;
        LinuxConsolePen pen;
        // The pen reads the output from its beginning, since bold set by an earlier sequence is
        // what could linger.
        pen.feed(terminal.output());
        EXPECT_EQ(pen.shown(), 0) << c.background;
    }
}
