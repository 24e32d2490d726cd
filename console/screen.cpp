#include "screen.hpp"

#include <algorithm>

namespace console {

Screen::Screen(Terminal& terminal, Size size)
    : pen_(terminal, size), size_(size), kept_{std::min(size.width, kept_limit), std::min(size.height, kept_limit)},
      cells_(static_cast<std::size_t>(kept_.width) * static_cast<std::size_t>(kept_.height)) {}

void Screen::set_background(int colour) {
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((colour & 0x07) << 4));
}

void Screen::set_foreground(int colour) {
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | (colour & 0x8F));
}

void Screen::clear_screen() {
    catch_up();
    col_ = 1;
    row_ = 1;
    std::fill(cells_.begin(), cells_.end(), Cell{' ', attribute_, true});
    pen_.cleared(attribute_);
    flush();
}

void Screen::goto_xy(int x, int y) {
    catch_up();
    if (x >= 1 && x <= size_.width && y >= 1 && y <= size_.height) {
        col_ = x;
        row_ = y;
    }
    flush();
}

void Screen::write_text(std::string_view text) {
    catch_up();
    place_all(text);
    flush();
}

void Screen::write_glyphs(std::string_view bytes) {
    catch_up();
    for (const char c : bytes) {
        put_in_cell(static_cast<std::uint8_t>(c));
        if (row_ > size_.height) {
            scroll_up();
        }
    }
    flush();
}

void Screen::end_line() { write_text("\r\n"); }

void Screen::write_line(std::string_view text) {
    catch_up();
    place_all(text);
    place_all("\r\n");
    flush();
}

void Screen::release_colours() {
    catch_up();
    pen_.release_colours();
    flush();
}

void Screen::repaint() {
    paint_all();
    flush();
}

void Screen::refresh() {
    catch_up();
    flush();
}

// After the program was stopped and continued, the terminal shows what
// others wrote meanwhile; after its window was resized, what the terminal
// kept of the screen, wherever it put it. Every cell is painted again
// before this call's own output, which then goes on from what the screen
// holds. However many resizes came since the last output call, this is
// one repaint, at the size the window has now.
void Screen::catch_up() {
    if (pen_.take_repaint_due()) {
        paint_all();
    }
}

// Every written cell that the terminal shows, handed to the pen again.
void Screen::paint_all() {
    const ScreenPen::Area shown = pen_.begin_repaint(row_);
    const int last_row = std::min(kept_.height, shown.last_row);
    const int last_col = std::min(kept_.width, shown.last_col);
    for (int row = shown.first_row; row <= last_row; ++row) {
        for (int col = 1; col <= last_col; ++col) {
            if (const Cell& kept = cell(col, row); kept.written) {
                pen_.glyph(col, row, kept.byte, kept.attribute);
            }
        }
    }
    pen_.end_repaint();
}

void Screen::place_all(std::string_view bytes) {
    for (const char c : bytes) {
        place(static_cast<std::uint8_t>(c));
    }
}

void Screen::place(std::uint8_t byte) {
    switch (byte) {
    case 7:
        break;
    case 8:
        if (col_ > 1) {
            --col_;
        }
        break;
    case 10:
        ++row_;
        break;
    case 13:
        col_ = 1;
        break;
    default:
        put_in_cell(byte);
        break;
    }
    if (row_ > size_.height) {
        scroll_up();
    }
}

// The byte into the cell at the cursor, in the current colours; the cursor
// moves on, to the next row after the last column.
void Screen::put_in_cell(std::uint8_t byte) {
    if (is_kept(col_, row_)) {
        cell(col_, row_) = Cell{byte, attribute_, true};
    }
    pen_.glyph(col_, row_, byte, attribute_);
    if (++col_ > size_.width) {
        col_ = 1;
        ++row_;
    }
}

// The rows move up by one, and the new last row is blank in the current
// colours. Below the kept rows, what moves up into the last one is not
// known: it is kept as never written.
void Screen::scroll_up() {
    row_ = size_.height;
    ++scrolls_;
    top_row_ = (top_row_ + 1) % kept_.height;
    if (is_kept(1, row_)) {
        std::fill_n(&cell(1, row_), kept_.width, Cell{' ', attribute_, true});
    } else {
        std::fill_n(&cell(1, kept_.height), kept_.width, Cell{});
    }
    pen_.scrolled(col_, attribute_);
}

Screen::Cell& Screen::cell(int col, int row) {
    const auto stored_row = static_cast<std::size_t>((top_row_ + row - 1) % kept_.height);
    return cells_[stored_row * static_cast<std::size_t>(kept_.width) + static_cast<std::size_t>(col - 1)];
}

// The cursor goes where the screen has it; a terminal that no longer shows
// that cell as the output drew it is painted again first.
void Screen::flush() {
    if (batch_depth_ > 0) {
        return;
    }
    ++output_calls_;
    const ScreenPen::Place cursor = pen_.where_shown(col_, row_);
    if (!pen_.shows(cursor)) {
        paint_all();
    }
    pen_.end_output(cursor);
}

} // namespace console
