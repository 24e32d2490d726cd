#include "line_input.hpp"

#include <limits>

namespace console {
namespace {

constexpr std::uint8_t enter = 13;
constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t ctrl_s = 19;
constexpr std::uint8_t ctrl_y = 25;
constexpr std::uint8_t ctrl_z = 26;
constexpr std::uint8_t esc = 27;

bool is_separator(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return 99;
}

} // namespace

std::optional<std::int32_t> parse_number(std::string_view token) {
    std::size_t at = 0;
    bool negative = false;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
        negative = token[at] == '-';
        ++at;
    }
    std::uint64_t base = 10;
    if (at < token.size() && (token[at] == '$' || token[at] == '%')) {
        base = token[at] == '$' ? 16 : 2;
        ++at;
    }
    if (at == token.size()) {
        return std::nullopt;
    }
    const std::uint64_t limit = base == 10 ? (negative ? 2147483648ULL : 2147483647ULL) : 0xFFFFFFFFULL;
    std::uint64_t value = 0;
    for (; at < token.size(); ++at) {
        const auto digit = static_cast<std::uint64_t>(digit_value(token[at]));
        if (digit >= base) {
            return std::nullopt;
        }
        value = value * base + digit;
        if (value > limit) {
            return std::nullopt;
        }
    }
    // Negation in 32-bit arithmetic: wraps for the most negative value.
    auto bits = static_cast<std::uint32_t>(value);
    if (negative) {
        bits = 0U - bits;
    }
    return static_cast<std::int32_t>(bits);
}

LineInput::LineInput(Screen& screen, Terminal& terminal) : screen_(screen), terminal_(terminal) {}

std::optional<Key> LineInput::next_key() {
    while (true) {
        if (auto key = decoder_.next()) {
            return key;
        }
        if (input_ended_) {
            return std::nullopt;
        }
        const auto input = terminal_.read(decoder_.partial() ? sequence_pause_ms : -1);
        switch (input.status) {
        case Terminal::ReadStatus::Byte:
            decoder_.feed(input.byte);
            break;
        case Terminal::ReadStatus::Timeout:
            decoder_.expire();
            break;
        case Terminal::ReadStatus::End:
            decoder_.expire();
            input_ended_ = true;
            break;
        }
    }
}

void LineInput::move_left(std::size_t steps) {
    if (steps > 0) {
        screen_.write_text(std::string(steps, '\b'));
        position_ -= steps;
    }
}

void LineInput::move_right(std::size_t steps) {
    if (steps > 0) {
        screen_.write_text(std::string_view(reinterpret_cast<const char*>(&buffer_[position_]), steps));
        position_ += steps;
    }
}

// Backspace, blank, backspace for every character, from the end.
void LineInput::erase_to_start() {
    move_right(length_ - position_);
    std::string echo;
    for (; length_ > 0; --length_) {
        echo += "\b \b";
    }
    position_ = 0;
    if (!echo.empty()) {
        screen_.write_text(echo);
    }
}

bool LineInput::edit_line() {
    position_ = 0;
    length_ = 0;
    read_position_ = 0;
    fill_ = 0;
    while (true) {
        const auto key = next_key();
        if (!key) {
            // The input ended: the line so far stands as if Enter was pressed,
            // and the cursor leaves the row as it would then.
            screen_.end_line();
            break;
        }
        switch (key->kind) {
        case Key::Kind::Left:
            move_left(position_ > 0 ? 1 : 0);
            continue;
        case Key::Kind::Right:
            move_right(position_ < length_ ? 1 : 0);
            continue;
        case Key::Kind::Home:
            move_left(position_);
            continue;
        case Key::Kind::End:
            move_right(length_ - position_);
            continue;
        case Key::Kind::Ignored:
            continue;
        case Key::Kind::Byte:
            break;
        }
        const std::uint8_t byte = key->byte;
        if (byte == enter) {
            screen_.end_line();
            break;
        }
        if (byte == backspace || byte == ctrl_s) {
            if (position_ == length_ && length_ > 0) {
                screen_.write_text("\b \b");
                --length_;
                --position_;
            }
        } else if (byte == esc || byte == ctrl_y) {
            erase_to_start();
        } else if (byte == ctrl_z) {
            // never taken as end of input
        } else if (position_ < max_typed) {
            buffer_[position_] = byte;
            screen_.write_char(byte);
            ++position_;
            if (position_ > length_) {
                length_ = position_;
            }
        }
    }
    if (input_ended_ && length_ == 0) {
        return false;
    }
    buffer_[length_] = '\r';
    buffer_[length_ + 1] = '\n';
    fill_ = length_ + 2;
    return true;
}

std::optional<std::int32_t> LineInput::read_number() {
    while (true) {
        if (read_position_ >= fill_) {
            if (!edit_line()) {
                return std::nullopt;
            }
        } else if (is_separator(buffer_[read_position_])) {
            ++read_position_;
        } else {
            break;
        }
    }
    const std::size_t start = read_position_;
    while (read_position_ < fill_ && !is_separator(buffer_[read_position_])) {
        ++read_position_;
    }
    const auto value =
        parse_number(std::string_view(reinterpret_cast<const char*>(&buffer_[start]), read_position_ - start));
    // The rest of the line, through its line end, is not for this read.
    while (read_position_ < fill_ && buffer_[read_position_++] != '\n') {
    }
    return value;
}

void LineInput::wait_for_enter() { edit_line(); }

std::string_view LineInput::line() const { return {reinterpret_cast<const char*>(buffer_.data()), fill_}; }

} // namespace console
