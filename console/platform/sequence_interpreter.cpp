#include "sequence_interpreter.hpp"

#include "escape_sequences.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace console {
namespace {

// The SGR parameter is one of the eight colours from `base` on.
bool is_colour(int parameter, int base) { return parameter >= base && parameter < base + 8; }

std::uint16_t console_colour(int ansi_colour) {
    return sequences::colour_bits_swapped[static_cast<std::size_t>(ansi_colour)];
}

constexpr std::uint8_t escape = 0x1b;

} // namespace

SequenceInterpreter::SequenceInterpreter(CellConsole& console, Size size, std::uint16_t found)
    : console_(console), size_(size), found_(found), attribute_(found), console_attribute_(found) {}

void SequenceInterpreter::write(std::string_view bytes) {
    for (const char c : bytes) {
        byte(static_cast<std::uint8_t>(c));
    }
    flush_text();
    if (attribute_ != console_attribute_) {
        console_.set_attribute(attribute_);
        console_attribute_ = attribute_;
    }
    if (cursor_ != console_cursor_) {
        console_.set_cursor(cursor_);
        console_cursor_ = cursor_;
    }
}

void SequenceInterpreter::byte(std::uint8_t b) {
    if (b == 0x18 || b == 0x1a) { // CAN and SUB cut any sequence short
        state_ = State::Ground;
        utf8_.reset();
        return;
    }
    switch (state_) {
    case State::Escape:
        if (b == '[') {
            state_ = State::Csi;
            parameters_.clear();
        } else if (b < 0x20 || b > 0x2f) { // intermediates wait for their final byte
            state_ = State::Ground;
        }
        return;
    case State::Csi:
        if (b >= 0x40 && b <= 0x7e) {
            state_ = State::Ground;
            sequence(static_cast<char>(b));
        } else if (b >= 0x20) {
            parameters_ += static_cast<char>(b);
        } else {
            control(b);
        }
        return;
    case State::Ground:
        break;
    }
    auto read = utf8_.take(b);
    if (read == Utf8Decoder::Result::Cut) { // the unfinished character shows nothing
        read = utf8_.take(b);
    }
    if (read != Utf8Decoder::Result::Character) {
        return; // nor does invalid UTF-8
    }
    const char32_t code_point = utf8_.code_point();
    if (code_point < 0x20) {
        control(b);
    } else if (code_point != 0x7f) {
        // A cell holds one UTF-16 unit.
        put(code_point <= 0xffff ? static_cast<char16_t>(code_point) : u'\uFFFD');
    }
}

void SequenceInterpreter::control(std::uint8_t b) {
    switch (b) {
    case '\r':
        move_to(0, cursor_.y);
        break;
    case '\n':
        line_feed();
        break;
    case '\b':
        move_to(cursor_.x - 1, cursor_.y);
        break;
    case escape:
        state_ = State::Escape;
        break;
    default:
        break; // the bell and the rest do nothing here
    }
}

// The k-th parameter of the sequence; an empty or 0 one means the fallback.
int SequenceInterpreter::parameter(std::size_t k, int fallback) const {
    std::size_t at = 0;
    for (std::size_t skipped = 0; skipped < k; ++skipped) {
        at = parameters_.find(';', at);
        if (at == std::string::npos) {
            return fallback;
        }
        ++at;
    }
    int value = 0;
    const char* begin = parameters_.data() + at;
    const auto result = std::from_chars(begin, parameters_.data() + parameters_.size(), value);
    // No console is larger (a Windows console's sizes are 16-bit): a larger
    // count moves as far, and the cursor's arithmetic cannot overflow.
    constexpr int largest = 32767;
    if (result.ec == std::errc::result_out_of_range) {
        return largest;
    }
    return result.ptr == begin || value == 0 ? fallback : std::min(value, largest);
}

void SequenceInterpreter::sequence(char final_byte) {
    if (!parameters_.empty() && (parameters_[0] < '0' || parameters_[0] > ';')) {
        return; // private sequences (?, >, =) are not ours
    }
    // The screen's sequences (the fuzz targets that drive the screen check
    // that it sends no other final byte), and the column that the check of
    // a console's own sequences sends (windows_console.cpp): the tests'
    // model of such a console carries its sequences out here. Any other
    // sequence is not ours and does nothing.
    switch (final_byte) {
    case sequences::cursor_position:
        move_to(parameter(1, 1) - 1, parameter(0, 1) - 1);
        break;
    case sequences::cursor_up:
        move_to(cursor_.x, cursor_.y - parameter(0, 1));
        break;
    case sequences::cursor_down:
        move_to(cursor_.x, cursor_.y + parameter(0, 1));
        break;
    case sequences::cursor_right:
        move_to(cursor_.x + parameter(0, 1), cursor_.y);
        break;
    case sequences::cursor_left:
        move_to(cursor_.x - parameter(0, 1), cursor_.y);
        break;
    case sequences::cursor_column:
        move_to(parameter(0, 1) - 1, cursor_.y);
        break;
    case sequences::erase_in_display:
        erase_in_display(parameter(0, 0));
        break;
    case sequences::erase_in_line:
        erase_in_line(parameter(0, 0));
        break;
    case sequences::graphic_rendition:
        select_graphic_rendition();
        break;
    default:
        break;
    }
}

void SequenceInterpreter::select_graphic_rendition() {
    flush_text();
    const auto count = static_cast<std::size_t>(std::count(parameters_.begin(), parameters_.end(), ';')) + 1;
    for (std::size_t k = 0; k < count; ++k) {
        const int p = parameter(k, 0);
        const auto foreground = static_cast<std::uint16_t>(attribute_ & 0x0fU);
        const auto background = static_cast<std::uint16_t>(attribute_ & 0xf0U);
        if (p == 0) {
            attribute_ = found_;
        } else if (is_colour(p, sequences::foreground)) {
            attribute_ = background | console_colour(p - sequences::foreground);
        } else if (is_colour(p, sequences::bright_foreground)) {
            attribute_ = background | console_colour(p - sequences::bright_foreground) | 0x08U;
        } else if (p == 39) {
            attribute_ = background | (found_ & 0x0fU);
        } else if (is_colour(p, sequences::background)) {
            attribute_ = foreground | static_cast<std::uint16_t>(console_colour(p - sequences::background) << 4U);
        } else if (is_colour(p, sequences::bright_background)) {
            attribute_ = foreground |
                         static_cast<std::uint16_t>((console_colour(p - sequences::bright_background) | 0x08U) << 4U);
        } else if (p == 49) {
            attribute_ = foreground | (found_ & 0xf0U);
        }
    }
}

// A glyph at the cursor. After the last column the cursor waits there, and
// only the next glyph goes on to the next row, as terminals do.
void SequenceInterpreter::put(char16_t c) {
    if (pending_wrap_) {
        flush_text();
        pending_wrap_ = false;
        cursor_.x = 0;
        line_feed();
    }
    if (run_.empty()) {
        run_start_ = cursor_;
    }
    run_ += c;
    if (cursor_.x == size_.width - 1) {
        pending_wrap_ = true;
    } else {
        ++cursor_.x;
    }
}

void SequenceInterpreter::line_feed() {
    flush_text();
    pending_wrap_ = false;
    if (cursor_.y == size_.height - 1) {
        console_.scroll_up(attribute_);
        console_cursor_ = {-1, -1}; // the window may have moved past the cursor
    } else {
        ++cursor_.y;
    }
}

// 0: from the cursor to the end of the screen, 1: from its start to the
// cursor, 2: all of it.
void SequenceInterpreter::erase_in_display(int how) {
    flush_text();
    const int first_row = how == 0 ? cursor_.y + 1 : 0;
    const int last_row = how == 1 ? cursor_.y - 1 : size_.height - 1;
    if (how == 0 || how == 1) {
        erase_in_line(how);
    }
    for (int y = first_row; y <= last_row; ++y) {
        console_.fill_cells({0, y}, size_.width, attribute_);
    }
}

void SequenceInterpreter::erase_in_line(int how) {
    flush_text();
    const int from = how == 0 ? cursor_.x : 0;
    const int to = how == 1 ? cursor_.x : size_.width - 1;
    if (to >= from) {
        console_.fill_cells({from, cursor_.y}, to - from + 1, attribute_);
    }
}

void SequenceInterpreter::move_to(int x, int y) {
    flush_text();
    pending_wrap_ = false;
    cursor_ = {std::clamp(x, 0, size_.width - 1), std::clamp(y, 0, size_.height - 1)};
}

void SequenceInterpreter::flush_text() {
    if (!run_.empty()) {
        console_.write_cells(run_start_, run_, attribute_);
        run_.clear();
    }
}

} // namespace console
