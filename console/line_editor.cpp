#include "line_editor.hpp"

#include <algorithm>
#include <string>

namespace console {

CellPosition answer_cell(CellPosition start, int width, std::size_t position) {
    const auto offset = static_cast<long>(start.col - 1) + static_cast<long>(position);
    return {static_cast<int>(offset % width) + 1, start.row + offset / width};
}

LineEditor::LineEditor(Screen& screen) : screen_(screen) {}

void LineEditor::begin(CellPosition start, std::uint64_t scrolls) {
    position_ = 0;
    length_ = 0;
    done_ = false;
    start_ = start;
    scrolls_at_start_ = scrolls;
}

std::string_view LineEditor::line() const { return {reinterpret_cast<const char*>(typed_.data()), length_}; }

// The screen may have scrolled under the answer since it started.
CellPosition LineEditor::cell_of(std::size_t position) const {
    const auto scrolled = static_cast<long>(screen_.scrolls() - scrolls_at_start_);
    return answer_cell({start_.col, start_.row - scrolled}, screen_.size().width, position);
}

// The cursor to the edit position, or, when that has scrolled off the top,
// to the first cell of the screen, where the part still shown begins.
void LineEditor::place_cursor() {
    const CellPosition at = cell_of(position_);
    if (at.row >= 1) {
        screen_.goto_xy(at.col, static_cast<int>(at.row));
    } else {
        screen_.goto_xy(1, 1);
    }
}

// Stored at the position and shown in its cell, one cell for every byte
// (a bell too), so that the echo always has the width of the line.
void LineEditor::type_byte(std::uint8_t byte) {
    if (position_ >= max_typed) {
        return;
    }
    typed_[position_] = byte;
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
void LineEditor::erase_last() {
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
void LineEditor::erase_to_start() {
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

// The keys, one function each.

void LineEditor::move_to(std::size_t position) {
    if (position != position_) {
        position_ = position;
        place_cursor();
    }
}

void LineEditor::key_left() {
    if (position_ > 0) {
        move_to(position_ - 1);
    }
}

void LineEditor::key_right() {
    if (position_ < length_) {
        move_to(position_ + 1);
    }
}

void LineEditor::key_home() { move_to(0); }

void LineEditor::key_end() { move_to(length_); }

// Only the last character is erased, and only from the end of the line.
void LineEditor::key_backspace() {
    if (position_ == length_ && length_ > 0) {
        erase_last();
    }
}

void LineEditor::key_erase_line() {
    if (length_ > 0) {
        erase_to_start();
    }
}

// The line ends after its last row, wherever the cursor stands in it.
void LineEditor::key_enter() {
    if (cell_of(position_).row != cell_of(length_).row) {
        move_to(length_);
    }
    screen_.end_line();
}

LineEditor::Step LineEditor::feed(Key key) {
    if (done_) {
        return Step::Done;
    }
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
        done_ = true;
        return Step::Done;
    }
    return Step::More;
}

} // namespace console
