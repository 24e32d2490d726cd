#include "line_input.hpp"

#include "number_syntax.hpp"

#include <algorithm>
#include <string>

namespace console {
namespace {

bool is_separator(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

} // namespace

LineInput::LineInput(Screen& screen, Terminal& terminal) : screen_(screen), terminal_(terminal) {}

std::optional<Key> LineInput::next_key() {
    if (looked_at_) {
        decoder_.feed(*looked_at_);
        looked_at_.reset();
    }
    while (true) {
        if (!decoder_.pairs_line_feed()) {
            if (auto key = decoder_.next()) {
                return key;
            }
        }
        if (input_ended_) {
            return std::nullopt;
        }
        // A line feed pairs with the carriage return before it only if it
        // came with it: after a carriage return, the next byte is looked
        // for at once, before the Enter goes anywhere.
        const int timeout = decoder_.partial() ? sequence_pause_ms : (decoder_.pairs_line_feed() ? 0 : -1);
        const auto input = terminal_.read(timeout);
        switch (input.status) {
        case Terminal::ReadStatus::Byte:
            if (decoder_.pairs_line_feed() && input.byte != '\n') {
                // The Enter is whole; the byte belongs to what comes after
                // it, which may be the end of the run (and the byte the
                // shell's).
                looked_at_ = input.byte;
                decoder_.expire();
            } else {
                decoder_.feed(input.byte);
            }
            break;
        case Terminal::ReadStatus::Timeout:
            decoder_.expire();
            break;
        case Terminal::ReadStatus::End:
            decoder_.expire();
            input_ended_ = true;
            break;
        case Terminal::ReadStatus::RepaintDue:
            screen_.refresh();
            break;
        }
    }
}

void LineInput::return_unread() {
    if (looked_at_) {
        const char byte = static_cast<char>(*looked_at_);
        terminal_.return_unread(std::string_view(&byte, 1));
        looked_at_.reset();
    }
}

CellPosition answer_cell(CellPosition start, int width, std::size_t position) {
    const auto offset = static_cast<long>(start.col - 1) + static_cast<long>(position);
    return {static_cast<int>(offset % width) + 1, start.row + offset / width};
}

// The screen may have scrolled under the answer since it started.
CellPosition LineInput::cell_of(std::size_t position) const {
    const auto scrolled = static_cast<long>(screen_.scrolls() - scrolls_at_start_);
    return answer_cell({start_.col, start_.row - scrolled}, screen_.size().width, position);
}

// The cursor to the edit position, or, when that has scrolled off the top,
// to the first cell of the screen, where the part still shown begins.
void LineInput::place_cursor() {
    const CellPosition at = cell_of(position_);
    if (at.row >= 1) {
        screen_.goto_xy(at.col, static_cast<int>(at.row));
    } else {
        screen_.goto_xy(1, 1);
    }
}

// Stored at the position and shown in its cell, one cell for every byte
// (a bell too), so that the echo always has the width of the line.
void LineInput::type_byte(std::uint8_t byte) {
    if (position_ >= max_typed) {
        return;
    }
    buffer_[position_] = byte;
    if (cell_of(position_).row >= 1) {
        screen_.write_glyphs(std::string_view(reinterpret_cast<const char*>(&byte), 1));
    }
    ++position_;
    length_ = std::max(length_, position_);
    if (cell_of(position_ - 1).row < 1) {
        place_cursor();
    }
}

// The last character's cell blank again, the cursor back on it.
void LineInput::erase_last() {
    const Screen::Batch one_write(screen_);
    --length_;
    position_ = length_;
    place_cursor();
    if (cell_of(position_).row >= 1) {
        screen_.write_glyphs(" ");
        place_cursor();
    }
}

// Every character's cell still on the screen blank again, the cursor to
// the start.
void LineInput::erase_to_start() {
    const Screen::Batch one_write(screen_);
    std::size_t first_shown = 0;
    while (first_shown < length_ && cell_of(first_shown).row < 1) {
        ++first_shown;
    }
    if (first_shown < length_) {
        position_ = first_shown;
        place_cursor();
        screen_.write_glyphs(std::string(length_ - first_shown, ' '));
    }
    length_ = 0;
    position_ = 0;
    place_cursor();
}

// The keys of the line editor, one function each.

void LineInput::move_to(std::size_t position) {
    if (position != position_) {
        position_ = position;
        place_cursor();
    }
}

void LineInput::key_left() {
    if (position_ > 0) {
        move_to(position_ - 1);
    }
}

void LineInput::key_right() {
    if (position_ < length_) {
        move_to(position_ + 1);
    }
}

void LineInput::key_home() { move_to(0); }

void LineInput::key_end() { move_to(length_); }

// Only the last character is erased, and only from the end of the line.
void LineInput::key_backspace() {
    if (position_ == length_ && length_ > 0) {
        erase_last();
    }
}

void LineInput::key_erase_line() {
    if (length_ > 0) {
        erase_to_start();
    }
}

// The line ends after its last row, wherever the cursor stands in it.
void LineInput::key_enter() {
    if (cell_of(position_).row != cell_of(length_).row) {
        move_to(length_);
    }
    screen_.end_line();
}

// True when the key ends the line.
bool LineInput::edit_key(const Key& key) {
    switch (key.kind) {
    case Key::Kind::Left:
        key_left();
        break;
    case Key::Kind::Right:
        key_right();
        break;
    case Key::Kind::Home:
        key_home();
        break;
    case Key::Kind::End:
        key_end();
        break;
    case Key::Kind::Backspace:
        key_backspace();
        break;
    case Key::Kind::EraseLine:
        key_erase_line();
        break;
    case Key::Kind::Byte:
        type_byte(key.byte);
        break;
    case Key::Kind::Ignored:
        break;
    case Key::Kind::Enter:
        key_enter();
        return true;
    }
    return false;
}

bool LineInput::edit_line() {
    position_ = 0;
    length_ = 0;
    read_position_ = 0;
    fill_ = 0;
    start_ = {screen_.where_x(), screen_.where_y()};
    scrolls_at_start_ = screen_.scrolls();
    while (true) {
        const auto key = next_key();
        if (!key) {
            // The input ended: the line so far stands as if Enter was pressed,
            // and the cursor leaves the row as it would then.
            screen_.end_line();
            break;
        }
        if (edit_key(*key)) {
            break;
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
