// The colour text screen: a grid of cells addressed from (1, 1) at the
// top left, with a cursor and a current text attribute kept here.
//
// Each output call places its bytes by the console's rules (see place()),
// scrolling the screen when the cursor goes below its last row, and hands
// each change it makes to the pen (screen_pen.hpp), which sends them to the
// terminal in one write at the end of the call.
//
// The screen keeps every cell it has written (character and attribute),
// those that a clear or a scroll makes blank too, so that the whole screen
// can be painted again from the cells (repaint()) when the terminal has
// been used by others or resized. The cells kept are those of the first
// 1000 columns and rows: every screen a display can show. On a terminal
// that reports more, a repaint shows only the kept ones, so that time and
// memory stay bounded whatever size is reported.
//
// The layout keeps the size read at start, whatever size the terminal has
// later: the pen shows a view of the screen.
#pragma once

#include "platform/platform.hpp"
#include "screen_pen.hpp"

#include <cstdint>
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

    // The most columns and rows whose cells are kept: those the pen writes
    // as blanks.
    static constexpr int kept_limit = ScreenPen::blank_limit;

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
    void catch_up();
    void paint_all();
    [[nodiscard]] bool is_kept(int col, int row) const { return col <= kept_.width && row <= kept_.height; }
    Cell& cell(int col, int row);
    void flush();

    ScreenPen pen_;
    Size size_;
    int col_ = 1;
    int row_ = 1;
    // The current colours: foreground in bits 0-3, background in bits 4-6,
    // bit 7 the bright background.
    std::uint8_t attribute_ = 0x07;
    const Size kept_;
    std::vector<Cell> cells_; // the kept rows, the screen's top row at top_row_
    int top_row_ = 0;
    std::uint64_t scrolls_ = 0;

    std::uint64_t output_calls_ = 0;
    int batch_depth_ = 0;
};

} // namespace console
