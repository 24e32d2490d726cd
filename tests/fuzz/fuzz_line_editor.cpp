// The line editor fed keys directly, on screens of any size, each line
// after a prompt of any width. After every key the line holds at most 254
// characters, the ones a plain reading of the keys gives; a terminal
// emulator shows them in their cells still on the screen, and blanks where
// erased ones stood (on screens of two columns or more); the cursor stands
// where the edit position is shown, or in the first cell when that has
// scrolled off, and after Enter at the start of the row below the line.
// Only typing into the last cell and Enter on the bottom row scroll the
// screen, by one row; nothing typed reaches the terminal as a command.
// (The timed read of keys from the terminal is fuzzed by fuzz_read_number.)
//
// After the screen size, each line starts with a byte that gives its
// prompt's width; then 0xFF k is a key of kind k (below), 0xFF 0xFF a
// typed 0xFF, and any other byte is typed.
#include "cp437.hpp"
#include "fuzz_input.hpp"
#include "key_decoder.hpp"
#include "line_editor.hpp"
#include "platform/platform.hpp"
#include "screen.hpp"
#include "vterm_screen.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

namespace {

using console::Key;

constexpr std::array<Key::Kind, 8> special = {Key::Kind::Left,      Key::Kind::Right,  Key::Kind::Home,
                                              Key::Kind::End,       Key::Kind::Enter,  Key::Kind::Backspace,
                                              Key::Kind::EraseLine, Key::Kind::Ignored};

// The line as the keys make it, without the screen.
struct PlainLine {
    std::string typed;
    std::size_t position = 0;

    void take(Key key) {
        switch (key.kind) {
        case Key::Kind::Byte:
            if (position < console::LineEditor::max_typed) {
                if (position == typed.size()) {
                    typed.push_back(static_cast<char>(key.byte));
                } else {
                    typed[position] = static_cast<char>(key.byte);
                }
                ++position;
            }
            break;
        case Key::Kind::Left:
            position -= position > 0 ? 1 : 0;
            break;
        case Key::Kind::Right:
            position += position < typed.size() ? 1 : 0;
            break;
        case Key::Kind::Home:
            position = 0;
            break;
        case Key::Kind::End:
            position = typed.size();
            break;
        case Key::Kind::Backspace:
            if (position == typed.size() && position > 0) {
                typed.pop_back();
                --position;
            }
            break;
        case Key::Kind::EraseLine:
            typed.clear();
            position = 0;
            break;
        case Key::Kind::Enter:
        case Key::Kind::Ignored:
            break;
        }
    }
};

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// What the screen writes goes to a terminal emulator, and is checked to
// hold no command of the typed keys.
class EchoTerminal final : public console::Terminal {
public:
    explicit EchoTerminal(testing_support::VtermScreen& shown) : shown_(shown) {}
    void write(std::string_view bytes) override {
        fuzzing::check_output(bytes);
        shown_.feed(bytes);
    }
    Input read(int /*timeout_ms*/) override { return {ReadStatus::End, 0}; }

private:
    testing_support::VtermScreen& shown_;
};

// The cells of the line's positions `first` to `last` (not included) that
// are on the screen show its characters, and blanks past its end.
void check_echo(const testing_support::VtermScreen& shown, console::CellPosition start, int width,
                const std::string& typed, std::size_t first, std::size_t last) {
    for (std::size_t k = first; k < last; ++k) {
        const auto at = console::answer_cell(start, width, k);
        if (at.row < 1 || at.row > shown.rows()) {
            continue;
        }
        std::string glyph;
        if (k < typed.size()) {
            console::append_glyph(glyph, static_cast<std::uint8_t>(typed[k]));
        } else {
            glyph = " ";
        }
        check(shown.cell(at.col, static_cast<int>(at.row)).text == glyph);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzing::FuzzInput input(data, size);
    testing_support::VtermScreen shown(input.height, input.width);
    EchoTerminal terminal(shown);
    console::Screen screen(terminal, {input.width, input.height});
    screen.set_background(7);
    screen.set_foreground(0);
    screen.clear_screen();
    console::LineEditor editor(screen);

    const auto keys = input.keys;
    std::size_t at = 0;
    while (at < keys.size()) {
        screen.write_text(std::string(keys[at++] % input.width, '?'));
        const console::CellPosition start{screen.where_x(), screen.where_y()};
        const std::uint64_t scrolls_at_start = screen.scrolls();
        editor.begin(start, scrolls_at_start);
        PlainLine plain;
        std::size_t widest = 0; // the most cells the line has taken
        while (at < keys.size()) {
            Key key{Key::Kind::Byte, keys[at++]};
            if (key.byte == 0xFF && at < keys.size()) {
                const std::uint8_t kind = keys[at++];
                if (kind != 0xFF) {
                    key = {special.at(kind % special.size()), 0};
                }
            }
            // The row where the line ends before the key, or the top row when
            // that has scrolled off: Enter leaves the row below it.
            const auto scrolled = static_cast<long>(screen.scrolls() - scrolls_at_start);
            const console::CellPosition shown_start{start.col, start.row - scrolled};
            const long last_row = std::max(1L, console::answer_cell(shown_start, input.width, plain.typed.size()).row);

            const std::size_t position_before = plain.position;
            plain.take(key);
            widest = std::max(widest, plain.typed.size());
            const std::uint64_t scrolls_before = screen.scrolls();
            const auto step = editor.feed(key);
            // Only a character typed into the last cell, or Enter on the
            // bottom row, scrolls the screen, and by one row.
            const std::uint64_t scrolled_by = screen.scrolls() - scrolls_before;
            check(scrolled_by == 0 ||
                  (scrolled_by == 1 && (key.kind == Key::Kind::Byte || key.kind == Key::Kind::Enter)));
            check(editor.line() == plain.typed);
            const auto now_scrolled = static_cast<long>(screen.scrolls() - scrolls_at_start);
            const console::CellPosition now_start{start.col, start.row - now_scrolled};
            // Every cell the line has taken after a key that erases or ends
            // it, else those between the positions before and after the key
            // and one either side (every cell, for every key, would take the
            // fuzzer ten times as long). libvterm does not keep a one-column
            // screen as a terminal shows it.
            if (input.width > 1) {
                const bool whole = key.kind == Key::Kind::Backspace || key.kind == Key::Kind::EraseLine ||
                                   key.kind == Key::Kind::Enter;
                const std::size_t low = std::min(position_before, plain.position);
                const std::size_t first = whole || low == 0 ? 0 : low - 1;
                const std::size_t last =
                    whole ? widest : std::min(widest, std::max(position_before, plain.position) + 2);
                check_echo(shown, now_start, input.width, plain.typed, first, last);
            }
            check(screen.where_x() >= 1 && screen.where_x() <= input.width && screen.where_y() >= 1 &&
                  screen.where_y() <= input.height);
            if (key.kind == Key::Kind::Enter) {
                check(step == console::LineEditor::Step::Done);
                check(screen.where_x() == 1 && screen.where_y() == std::min<long>(last_row + 1, input.height));
                break;
            }
            check(step == console::LineEditor::Step::More);
            const auto cell = console::answer_cell(now_start, input.width, plain.position);
            if (cell.row >= 1) {
                check(screen.where_x() == cell.col && screen.where_y() == cell.row);
            } else {
                check(screen.where_x() == 1 && screen.where_y() == 1);
            }
        }
    }
    return 0;
}
