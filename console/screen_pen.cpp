#include "screen_pen.hpp"

#include "cp437.hpp"
#include "escape_sequences.hpp"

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

ScreenPen::ScreenPen(Terminal& terminal, Size screen)
    : terminal_(terminal), screen_(screen), erases_in_current_colours_(terminal.erases_in_current_colours()),
      view_(screen) {}

// Sent if the terminal shows the cell; the terminal's cursor moves on as the
// terminal moves it, wrapping only when the next glyph comes.
void ScreenPen::glyph(int col, int row, std::uint8_t byte, std::uint8_t attribute) {
    if (!in_view(col, row)) {
        return;
    }
    move_terminal_cursor(col, row);
    show_attribute(attribute);
    append_glyph(out_, byte);
    if (col == view_.width) {
        terminal_cursor_.pending_wrap = true;
    } else {
        ++terminal_cursor_.col;
    }
}

// The terminal's own erase where it is known to erase in the current
// colours, and on a row beyond the first 1000; otherwise blanks over the
// first 1000 columns, and the terminal's erase after them.
void ScreenPen::blank_row(int row, std::uint8_t attribute) {
    if (!in_view(1, row)) {
        return;
    }
    if (erases_in_current_colours_ || row > blank_limit) {
        if (!terminal_cursor_.known || terminal_cursor_.row != row) {
            move_terminal_cursor(1, row);
        }
        show_attribute(attribute);
        out_ += sequences::erase_line;
        return;
    }
    move_terminal_cursor(1, row);
    show_attribute(attribute);
    // A window wider than the screen: its cells right of the row too.
    const int blanks = std::min(view_.width, blank_limit);
    out_.append(static_cast<std::size_t>(blanks), ' ');
    if (blanks == view_.width) {
        terminal_cursor_.col = blanks;
        terminal_cursor_.pending_wrap = true;
    } else {
        terminal_cursor_.col = blanks + 1;
        out_ += sequences::erase_to_line_end;
    }
}

// The view goes back to the screen's top. Every row is written as blanks:
// the terminal's own erase would leave the terminal's colours on those
// that do not erase to the current ones.
void ScreenPen::cleared(std::uint8_t attribute) {
    if (view_top_ != 0) {
        view_top_ = 0;
        view_lost_ = true;
    }
    margin_attribute_ = attribute;
    if (erases_in_current_colours_) {
        show_attribute(attribute);
        out_ += sequences::home_and_erase_display;
        terminal_cursor_ = {1, 1, true, false};
        return;
    }
    const int last_blank_row = std::min(screen_.height, blank_limit);
    for (int row = 1; row <= last_blank_row; ++row) {
        blank_row(row, attribute);
    }
    // The rows beyond: the terminal's own erase.
    if (screen_.height > last_blank_row && in_view(1, last_blank_row + 1)) {
        move_terminal_cursor(1, last_blank_row + 1);
        show_attribute(attribute);
        out_ += sequences::erase_below;
    }
    // A window taller than the screen: its rows below the screen.
    if (view_.height > screen_.height) {
        paint_margins();
    }
}

// A line feed on the terminal's bottom row scrolls the terminal itself, so
// the lost row goes to its scrollback. The new row is then written as
// blanks.
void ScreenPen::scrolled(int col, std::uint8_t attribute) {
    const int window_last_row = view_top_ + view_.height; // counted as the screen's rows
    if (window_last_row == screen_.height) {
        move_terminal_cursor(col, screen_.height);
        out_ += '\n';
    } else if (window_last_row > screen_.height && margin_attribute_ && !view_lost_) {
        // A window taller than the screen scrolls as a whole, so that the
        // lost row goes to its scrollback too; the blank rows below the
        // screen move up with it, and its new last row is painted as they are.
        move_terminal_cursor(1, window_last_row);
        out_ += '\n';
        blank_to_window_edge(1, window_last_row);
    } else {
        view_lost_ = true; // the screen's bottom row is not the terminal's
    }
    blank_row(screen_.height, attribute);
}

void ScreenPen::release_colours() {
    out_ += terminal_.colours_reset();
    terminal_attribute_.reset();
}

// Nothing is known of the terminal's cursor and colours, nor of its size.
ScreenPen::Area ScreenPen::begin_repaint(int cursor_row) {
    terminal_cursor_.known = false;
    terminal_attribute_.reset();
    view_ = terminal_.current_size().value_or(view_);
    follow_cursor(cursor_row);
    view_lost_ = false;
    return {view_top_ + 1, view_top_ + view_.height, view_.width};
}

void ScreenPen::end_output(Place cursor) {
    move_terminal_cursor(cursor.col, cursor.row);
    if (!out_.empty()) {
        terminal_.write(out_);
        out_.clear();
    }
}

// The window's cells right of the screen and below it, blank in the
// colours of the last clear (nothing before the first: the program has not
// taken the screen yet). As for the screen's own cells, at most the first
// 1000 columns and rows are written as blanks; the terminal's erase does
// the rest.
void ScreenPen::paint_margins() {
    if (!margin_attribute_ || (view_.width <= screen_.width && view_.height <= screen_.height)) {
        return;
    }
    const int last_row = std::min(view_.height, blank_limit);
    for (int shown = 1; shown <= last_row; ++shown) {
        const int row = view_top_ + shown;
        if (row > screen_.height) {
            blank_to_window_edge(1, row);
        } else if (view_.width > screen_.width) {
            blank_to_window_edge(screen_.width + 1, row);
        }
    }
    if (view_.height > last_row) {
        move_terminal_cursor(1, view_top_ + last_row + 1);
        out_ += sequences::erase_below;
    }
}

// Blanks from the column to the window's right edge, on a row of the view
// (counted as the screen's rows, so below the screen's last one too).
void ScreenPen::blank_to_window_edge(int col, int row) {
    const int last_col = std::min(view_.width, blank_limit);
    move_terminal_cursor(col, row);
    show_attribute(*margin_attribute_);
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
void ScreenPen::follow_cursor(int cursor_row) {
    if (cursor_row - view_top_ > view_.height) {
        view_top_ = cursor_row - view_.height;
    }
    if (cursor_row <= view_top_) {
        view_top_ = cursor_row - 1;
    }
    view_top_ = std::min(view_top_, std::max(0, screen_.height - view_.height));
}

bool ScreenPen::in_view(int col, int row) const {
    return col <= view_.width && row > view_top_ && row - view_top_ <= view_.height;
}

// To a cell in the view. The terminal's cursor is kept in the screen's
// rows; only an absolute position counts from the view's top.
void ScreenPen::move_terminal_cursor(int col, int row) {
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

void ScreenPen::show_attribute(std::uint8_t attribute) {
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

} // namespace console
