#include "line_input.hpp"

#include "number_syntax.hpp"

#include <algorithm>
#include <string_view>

namespace console {
namespace {

bool is_separator(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

} // namespace

LineInput::LineInput(Screen& screen, Terminal& terminal) : screen_(screen), terminal_(terminal), editor_(screen) {}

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

bool LineInput::edit_line() {
    read_position_ = 0;
    fill_ = 0;
    editor_.begin({screen_.where_x(), screen_.where_y()}, screen_.scrolls());
    while (true) {
        const auto key = next_key();
        if (!key) {
            // The input ended: the line so far stands as if Enter was pressed,
            // and the cursor leaves the row as it would then.
            screen_.end_line();
            break;
        }
        if (editor_.feed(*key) == LineEditor::Step::Done) {
            break;
        }
    }
    const std::string_view typed = editor_.line();
    if (input_ended_ && typed.empty()) {
        return false;
    }
    std::copy(typed.begin(), typed.end(), buffer_.begin());
    buffer_[typed.size()] = '\r';
    buffer_[typed.size() + 1] = '\n';
    fill_ = typed.size() + 2;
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
