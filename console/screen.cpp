#include "screen.hpp"

#include "cp437.hpp"
#include "escape_sequences.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace console {
namespace {

int ansi_colour(int console_colour) {
    return sequences::colour_bits_swapped[static_cast<std::size_t>(console_colour & 0x07)];
}

void append_int(std::string& out, int value) {
    std::array<char, 12> digits{};
    auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

// CSI with a count; a count of 1 is the default and is left out (a count of
// 0 would also mean 1, so callers never pass it).
void append_csi(std::string& out, int count, char final_byte) {
    out += sequences::csi;
    if (count != 1) {
        append_int(out, count);
    }
    out += final_byte;
}

int foreground_sgr(std::uint8_t attribute) {
    const int c = attribute & 0x0F;
    return (c < 8 ? sequences::foreground : sequences::bright_foreground) + ansi_colour(c);
}

int background_sgr(std::uint8_t attribute) {
    const int c = (attribute >> 4) & 0x07;
    return ((attribute & 0x80) != 0 ? sequences::bright_background : sequences::background) + ansi_colour(c);
}

} // namespace

Screen::Screen(Terminal& terminal, Size size)
    : terminal_(terminal), size_(size),
      erases_in_current_colours_(terminal.erases_in_current_colours()), kept_{std::min(size.width, kept_limit),
                                                                              std::min(size.height, kept_limit)},
      cells_(static_cast<std::size_t>(kept_.width) * static_cast<std::size_t>(kept_.height)), view_(size) {}

void Screen::set_background(int colour) {
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((colour & 0x07) << 4));
}

void Screen::set_foreground(int colour) {
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | (colour & 0x8F));
}

// Every cell is written as a blank: the terminal's own erase would leave
// the terminal's colours on those that do not erase to the current ones.
void Screen::clear_screen() {
    catch_up();
    col_ = 1;
    row_ = 1;
    if (view_top_ != 0) {
        view_top_ = 0;
        view_lost_ = true;
    }
    fill_attribute_ = attribute_;
    if (erases_in_current_colours_) {
        std::fill(cells_.begin(), cells_.end(), Cell{' ', attribute_, true});
        show_attribute(attribute_);
        out_ += sequences::home_and_erase_display;
        terminal_cursor_ = {1, 1, true, false};
    } else {
        for (int row = 1; row <= kept_.height; ++row) {
            blank_row(row);
        }
        // The rows beyond the kept ones: the terminal's own erase.
        if (size_.height > kept_.height && in_view(1, kept_.height + 1)) {
            move_terminal_cursor(1, kept_.height + 1);
            show_attribute(attribute_);
            out_ += sequences::erase_below;
        }
        // A window taller than the screen: its rows below the screen.
        if (view_.height > size_.height) {
            paint_margins();
        }
    }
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
    out_ += terminal_.colours_reset();
    terminal_attribute_.reset();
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
    if (terminal_.take_repaint_due()) {
        paint_all();
    }
}

// Nothing is known of the terminal's cursor and colours, nor of its size:
// the view takes the size it has now, and shows the cursor's row. The
// window's cells beyond the screen are painted too.
void Screen::paint_all() {
    terminal_cursor_.known = false;
    terminal_attribute_.reset();
    view_ = terminal_.current_size().value_or(view_);
    follow_cursor();
    view_lost_ = false;
    const int last_row = std::min(kept_.height, view_top_ + view_.height);
    const int last_col = std::min(kept_.width, view_.width);
    for (int row = view_top_ + 1; row <= last_row; ++row) {
        for (int col = 1; col <= last_col; ++col) {
            if (cell(col, row).written) {
                show_glyph(col, row, cell(col, row));
            }
        }
    }
    paint_margins();
}

// The window's cells right of the screen and below it, blank in the
// colours of the last clear (nothing before the first: the program has not
// taken the screen yet). As for the screen's own cells, at most the first
// 1000 columns and rows are written as blanks; the terminal's erase does
// the rest.
void Screen::paint_margins() {
    if (!fill_attribute_ || (view_.width <= size_.width && view_.height <= size_.height)) {
        return;
    }
    const int last_row = std::min(view_.height, kept_limit);
    for (int shown = 1; shown <= last_row; ++shown) {
        const int row = view_top_ + shown;
        if (row > size_.height) {
            blank_to_window_edge(1, row);
        } else if (view_.width > size_.width) {
            blank_to_window_edge(size_.width + 1, row);
        }
    }
    if (view_.height > last_row) {
        move_terminal_cursor(1, view_top_ + last_row + 1);
        out_ += sequences::erase_below;
    }
}

// Blanks from the column to the window's right edge, on a row of the view
// (counted as the screen's rows, so below the screen's last one too).
void Screen::blank_to_window_edge(int col, int row) {
    const int last_col = std::min(view_.width, kept_limit);
    move_terminal_cursor(col, row);
    show_attribute(*fill_attribute_);
    if (col <= last_col) {
        const int blanks = last_col - col + 1;
        out_.append(static_cast<std::size_t>(blanks), ' ');
        terminal_cursor_.col = last_col;
        terminal_cursor_.pending_wrap = last_col == view_.width;
        if (!terminal_cursor_.pending_wrap) {
            ++terminal_cursor_.col;
        }
    }
    if (last_col < view_.width) {
        out_ += sequences::erase_to_line_end;
    }
}

// The view moved as little as it must to show the cursor's row, and no
// lower than it must to show the screen's last row on the window's last:
// a window as tall as the screen shows all of it again.
void Screen::follow_cursor() {
    if (row_ - view_top_ > view_.height) {
        view_top_ = row_ - view_.height;
    }
    if (row_ <= view_top_) {
        view_top_ = row_ - 1;
    }
    view_top_ = std::min(view_top_, std::max(0, size_.height - view_.height));
}

bool Screen::in_view(int col, int row) const {
    return col <= view_.width && row > view_top_ && row - view_top_ <= view_.height;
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
    const Cell written{byte, attribute_, true};
    if (is_kept(col_, row_)) {
        cell(col_, row_) = written;
    }
    show_glyph(col_, row_, written);
    if (++col_ > size_.width) {
        col_ = 1;
        ++row_;
    }
}

// A line feed on the terminal's bottom row scrolls the terminal itself, so
// the lost row goes to its scrollback. The new row is then written as
// blanks in the current colours. Below the kept rows, what moves up into
// the last one is not known: it is kept as never written.
void Screen::scroll_up() {
    row_ = size_.height;
    ++scrolls_;
    top_row_ = (top_row_ + 1) % kept_.height;
    if (size_.height > kept_.height) {
        std::fill_n(&cell(1, kept_.height), kept_.width, Cell{});
    }
    const int window_last_row = view_top_ + view_.height; // counted as the screen's rows
    if (window_last_row == size_.height) {
        move_terminal_cursor(col_, row_);
        out_ += '\n';
    } else if (window_last_row > size_.height && fill_attribute_ && !view_lost_) {
        // A window taller than the screen scrolls as a whole, so that the
        // lost row goes to its scrollback too; the blank rows below the
        // screen move up with it, and its new last row is painted as they are.
        move_terminal_cursor(1, window_last_row);
        out_ += '\n';
        blank_to_window_edge(1, window_last_row);
    } else {
        view_lost_ = true; // the screen's bottom row is not the terminal's
    }
    blank_row(row_);
}

// The whole row blank in the current colours: the terminal's own erase
// where it is known to erase in the current colours, and on a row beyond
// the kept ones; otherwise blanks over the kept columns, and the
// terminal's erase after them.
void Screen::blank_row(int row) {
    const bool kept = is_kept(1, row);
    if (kept) {
        std::fill_n(&cell(1, row), kept_.width, Cell{' ', attribute_, true});
    }
    if (!in_view(1, row)) {
        return;
    }
    if (erases_in_current_colours_ || !kept) {
        if (!terminal_cursor_.known || terminal_cursor_.row != row) {
            move_terminal_cursor(1, row);
        }
        show_attribute(attribute_);
        out_ += sequences::erase_line;
        return;
    }
    move_terminal_cursor(1, row);
    show_attribute(attribute_);
    // A window wider than the screen: its cells right of the row too.
    const int blanks = std::min(view_.width, kept_limit);
    out_.append(static_cast<std::size_t>(blanks), ' ');
    if (blanks == view_.width) {
        terminal_cursor_.col = blanks;
        terminal_cursor_.pending_wrap = true;
    } else {
        terminal_cursor_.col = blanks + 1;
        out_ += sequences::erase_to_line_end;
    }
}

Screen::Cell& Screen::cell(int col, int row) {
    const auto stored_row = static_cast<std::size_t>((top_row_ + row - 1) % kept_.height);
    return cells_[stored_row * static_cast<std::size_t>(kept_.width) + static_cast<std::size_t>(col - 1)];
}

// Sends the glyph if the terminal shows its cell; the terminal's cursor
// moves on as the terminal moves it, wrapping only when the next glyph
// comes.
void Screen::show_glyph(int col, int row, Cell glyph) {
    if (!in_view(col, row)) {
        return;
    }
    move_terminal_cursor(col, row);
    show_attribute(glyph.attribute);
    append_glyph(out_, glyph.byte);
    if (col == view_.width) {
        terminal_cursor_.pending_wrap = true;
    } else {
        ++terminal_cursor_.col;
    }
}

// To a cell in the view. The terminal's cursor is kept in the screen's
// rows; only an absolute position counts from the view's top.
void Screen::move_terminal_cursor(int col, int row) {
    if (terminal_cursor_.known && !terminal_cursor_.pending_wrap && terminal_cursor_.col == col &&
        terminal_cursor_.row == row) {
        return;
    }
    std::string absolute(sequences::csi);
    if (row - view_top_ != 1 || col != 1) {
        append_int(absolute, row - view_top_);
        if (col != 1) {
            absolute += ';';
            append_int(absolute, col);
        }
    }
    absolute += sequences::cursor_position;

    std::string relative;
    if (terminal_cursor_.known) {
        int from = terminal_cursor_.col;
        if (terminal_cursor_.pending_wrap) {
            relative += '\r';
            from = 1;
        }
        if (col != from) {
            if (col == 1) {
                relative += '\r';
            } else if (col == from - 1) {
                relative += '\b';
            } else if (col < from) {
                append_csi(relative, from - col, sequences::cursor_left);
            } else {
                append_csi(relative, col - from, sequences::cursor_right);
            }
        }
        // Line feeds never scroll here: the target row is on the screen.
        const int down = row - terminal_cursor_.row;
        if (down > 0 && down <= 4) {
            relative.append(static_cast<std::size_t>(down), '\n');
        } else if (down > 0) {
            append_csi(relative, down, sequences::cursor_down);
        } else if (down < 0) {
            append_csi(relative, -down, sequences::cursor_up);
        }
    }
    out_ += terminal_cursor_.known && relative.size() < absolute.size() ? relative : absolute;
    terminal_cursor_ = {col, row, true, false};
}

void Screen::show_attribute(std::uint8_t attribute) {
    if (terminal_attribute_ == attribute) {
        return;
    }
    // The Linux console takes a bright foreground (SGR 90-97) as bold plus
    // the normal colour, and a normal foreground (SGR 30-37) leaves the bold
    // on: going back to a normal foreground ends the bold too, by SGR 22, or
    // by SGR 0 where the background is sent anyway (two bytes fewer).
    const bool leaves_bright = terminal_attribute_ && (*terminal_attribute_ & 0x08) != 0 && (attribute & 0x08) == 0;
    const bool from_reset =
        !terminal_attribute_ || (leaves_bright && background_sgr(*terminal_attribute_) != background_sgr(attribute));
    out_ += sequences::csi;
    if (from_reset) {
        out_ += "0;";
    } else if (leaves_bright) {
        out_ += "22;";
    }
    const bool fg_changed = from_reset || foreground_sgr(*terminal_attribute_) != foreground_sgr(attribute);
    const bool bg_changed = from_reset || background_sgr(*terminal_attribute_) != background_sgr(attribute);
    if (fg_changed) {
        append_int(out_, foreground_sgr(attribute));
    }
    if (fg_changed && bg_changed) {
        out_ += ';';
    }
    if (bg_changed) {
        append_int(out_, background_sgr(attribute));
    }
    out_ += sequences::graphic_rendition;
    terminal_attribute_ = attribute;
}

void Screen::flush() {
    if (batch_depth_ > 0) {
        return;
    }
    ++output_calls_;
    const int col = std::min(col_, view_.width);
    if (view_lost_ || !in_view(col, row_)) {
        paint_all();
    }
    move_terminal_cursor(col, row_);
    if (!out_.empty()) {
        terminal_.write(out_);
        out_.clear();
    }
}

} // namespace console
