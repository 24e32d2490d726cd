// The colour text screen: a grid of cells addressed from (1, 1) at the
// top left, with a cursor and a current text attribute kept here.
//
// Each output call places its bytes by the console's rules (see place())
// and sends what that changed to the terminal in one write, so that the
// terminal's own notion of cursor and colours never drifts from ours: its
// deferred autowrap never shows, its scrolling keeps the lost rows in the
// scrollback, and no sequence is sent that would change nothing.
//
// The screen keeps every cell it has written (character and attribute).
// Cells that a clear or a scroll makes blank are written as blanks too,
// rather than left to the terminal's erase, so that they show the
// program's colours also on terminals that erase to their own (unless the
// terminal is known to erase in the current ones), and the whole screen
// can be painted again from the cells (repaint()).
//
// The cells kept, and painted as blanks, are those of the first 1000
// columns and rows: every screen a display can show. On a terminal that
// reports more, the cells beyond are left to the terminal's own erase, and
// a repaint shows only the kept ones, so that time, memory and the bytes
// sent stay bounded whatever size is reported.
//
// The terminal may have another size by the time it is painted again
// (its window resized while the program runs, or while it was stopped).
// The layout keeps the size read at start; what the terminal shows is then
// a view of the screen, as many rows and columns as it has, that follows
// the cursor and shows as much of the screen as fits. The cells of a
// window larger than the screen are blanks in the colours of the last
// clear.
#pragma once

#include "platform/platform.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

class Screen {
public:
    Screen(Terminal& terminal, Size size);

    void set_background(int colour);
    void set_foreground(int colour);

    void clear_screen();
    void goto_xy(int x, int y);
    [[nodiscard]] int where_x() const { return col_; }
    [[nodiscard]] int where_y() const { return row_; }
    [[nodiscard]] Size size() const { return size_; }

    void write_text(std::string_view text);
    // Every byte into a cell as its character, control bytes too (the
    // echo of typed keys, which must take one cell each).
    void write_glyphs(std::string_view bytes);
    void end_line();
    // The text and a line end, in one output call.
    void write_line(std::string_view text);

    // Hands the terminal's colours back to its own defaults (SGR 0), so
    // that text which bypasses the screen shows in them.
    void release_colours();

    // Paints every written cell again and puts the cursor back, for a
    // terminal that was used by others in between.
    void repaint();
    // An output call with nothing of its own: the screen is painted again
    // if the terminal was resumed or resized since the last call.
    void refresh();

    // The most columns and rows whose cells are kept.
    static constexpr int kept_limit = 1000;

    // How many rows have scrolled off the top so far.
    [[nodiscard]] std::uint64_t scrolls() const { return scrolls_; }

    // Output calls made while a Batch lives go to the terminal together,
    // in one write, when it ends.
    class Batch {
    public:
        explicit Batch(Screen& screen) : screen_(screen) { ++screen_.batch_depth_; }
        ~Batch() {
            if (--screen_.batch_depth_ == 0) {
                screen_.flush();
            }
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        Screen& screen_;
    };

    // How many output calls the screen has had, for measurements.
    [[nodiscard]] std::uint64_t output_calls() const { return output_calls_; }

private:
    struct Cell {
        std::uint8_t byte = ' ';
        std::uint8_t attribute = 0x07;
        bool written = false;
    };

    void place(std::uint8_t byte);
    void place_all(std::string_view bytes);
    void put_in_cell(std::uint8_t byte);
    void scroll_up();
    void blank_row(int row);
    void catch_up();
    void paint_all();
    void paint_margins();
    void blank_to_window_edge(int col, int row);
    [[nodiscard]] bool is_kept(int col, int row) const { return col <= kept_.width && row <= kept_.height; }
    Cell& cell(int col, int row);
    [[nodiscard]] bool in_view(int col, int row) const;
    void follow_cursor();
    void show_glyph(int col, int row, Cell glyph);
    void move_terminal_cursor(int col, int row);
    void show_attribute(std::uint8_t attribute);
    void flush();

    Terminal& terminal_;
    Size size_;
    const bool erases_in_current_colours_;
    int col_ = 1;
    int row_ = 1;
    // The current colours: foreground in bits 0-3, background in bits 4-6,
    // bit 7 the bright background.
    std::uint8_t attribute_ = 0x07;
    // The colours of the last clear, for the cells of the window beyond
    // the screen; none before the first.
    std::optional<std::uint8_t> fill_attribute_;
    const Size kept_;
    std::vector<Cell> cells_; // the kept rows, the screen's top row at top_row_
    int top_row_ = 0;
    std::uint64_t scrolls_ = 0;

    // What the terminal itself shows, as far as we know it.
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
    std::uint64_t output_calls_ = 0;
    int batch_depth_ = 0;
};

} // namespace console
