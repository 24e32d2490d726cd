// The pen: what the terminal shows of the screen, and the escape sequences
// that change it. The screen (screen.hpp) places the bytes and keeps the
// cells; it hands the pen each change as it makes it (a glyph in a cell, a
// row made blank, the screen cleared or scrolled), and at the end of each
// output call the cursor's place. The pen sends all of an output call's
// bytes in one write.
//
// It keeps what the terminal itself shows, as far as we know it: its
// cursor, its colours and its size, so that they never drift from ours:
// the terminal's deferred autowrap never shows, its scrolling keeps the
// lost rows in the scrollback, and no sequence is sent that would change
// nothing.
//
// Blank cells are written as blanks, rather than left to the terminal's
// erase, so that they show the program's colours also on terminals that
// erase to their own (unless the terminal is known to erase in the current
// ones). That is done for the first 1000 columns and rows, every screen a
// display can show; on a terminal that reports more, the cells beyond are
// left to the terminal's own erase, so that time and the bytes sent stay
// bounded whatever size is reported.
//
// The terminal may have another size than the screen by the time it is
// painted again (its window resized while the program runs, or while it
// was stopped). What it shows is then a view of the screen, as many rows
// and columns as it has, that follows the cursor and shows as much of the
// screen as fits. The cells of a window larger than the screen are blanks
// in the colours of the last clear.
#pragma once

#include "platform/platform.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace console {

class ScreenPen {
public:
    // For a screen of the size, shown on the terminal.
    ScreenPen(Terminal& terminal, Size screen);

    // The most columns and rows written as blanks.
    static constexpr int blank_limit = 1000;

    // Changes to the screen's cells, in its rows and columns (from (1, 1)
    // at the top left), and colours as the screen keeps them: foreground in
    // bits 0-3, background in bits 4-6, bit 7 the bright background.
    //
    // The glyph of the byte (code page 437) in the cell.
    void glyph(int col, int row, std::uint8_t byte, std::uint8_t attribute);
    // The whole row blank in the colours.
    void blank_row(int row, std::uint8_t attribute);
    // Every cell blank in the colours, which also become those of the
    // window's cells beyond the screen.
    void cleared(std::uint8_t attribute);
    // The screen moved up by a row, the cursor in the column on its last
    // row, and its new last row is blank in the colours.
    void scrolled(int col, std::uint8_t attribute);
    // The terminal's colours back to its own defaults.
    void release_colours();

    // Whether a repaint is due, and no longer: true once after the terminal
    // was used by others, resized or given a new cursor colour
    // (Terminal::take_repaint_due()). The screen then calls begin_repaint(),
    // hands every written cell of the rows and columns it returns to
    // glyph(), and calls end_repaint().
    bool take_repaint_due() { return terminal_.take_repaint_due(); }
    struct Area {
        int first_row;
        int last_row;
        int last_col;
    };
    // Forgets what the terminal shows; the view takes the size the terminal
    // has now and shows the cursor's row.
    Area begin_repaint(int cursor_row);
    // The window's cells beyond the screen.
    void end_repaint() { paint_margins(); }

    // The end of an output call, with the cursor in a cell of the screen.
    struct Place {
        int col;
        int row;
    };
    // Where the terminal shows the cursor: in the view's last column at
    // most.
    [[nodiscard]] Place where_shown(int col, int row) const { return {std::min(col, view_.width), row}; }
    // False when the terminal no longer shows the place as the output sent
    // drew it, or not at all: the screen is then painted again first.
    [[nodiscard]] bool shows(Place place) const { return !view_lost_ && in_view(place.col, place.row); }
    // The terminal's cursor to the place, and the output call's bytes in
    // one write.
    void end_output(Place cursor);

private:
    void paint_margins();
    void blank_to_window_edge(int col, int row);
    [[nodiscard]] bool in_view(int col, int row) const;
    void follow_cursor(int cursor_row);
    void move_terminal_cursor(int col, int row);
    void show_attribute(std::uint8_t attribute);

    Terminal& terminal_;
    const Size screen_;
    const bool erases_in_current_colours_;
    // The colours of the last clear, for the cells of the window beyond
    // the screen; none before the first.
    std::optional<std::uint8_t> margin_attribute_;

    // The terminal's cursor, in the screen's rows.
    struct TerminalCursor {
        int col = 0;
        int row = 0;
        bool known = false;
        bool pending_wrap = false; // a glyph was just written in the last column
    } terminal_cursor_;
    std::optional<std::uint8_t> terminal_attribute_;
    // The terminal's size, and the screen row shown on its top row less 1.
    Size view_;
    int view_top_ = 0;
    // What the terminal shows no longer follows from the output sent: the
    // view is painted anew at the end of the output call.
    bool view_lost_ = false;

    std::string out_;
};

} // namespace console
