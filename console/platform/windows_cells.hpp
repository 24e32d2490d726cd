// The console's cells, for the sequence interpreter on the cell path.
#pragma once

#include "sequence_interpreter.hpp"
#include "windows_state.hpp"

namespace console::windows {

// The console's cells in the coordinates of its window, which moves down the
// screen buffer as rows scroll off, leaving them in the buffer above it as
// a terminal's scrollback. A cell function that the console refuses has no
// other way to the screen: what depends on it (the colours of characters
// not written, the blank row after a scroll not made) is left out.
class WindowsCells final : public CellConsole {
public:
    void start(const CONSOLE_SCREEN_BUFFER_INFO& info) {
        window_ = info.srWindow;
        buffer_ = info.dwSize;
    }

    void write_cells(GridPoint at, std::u16string_view text, std::uint16_t attribute) override {
        DWORD done = 0;
        if (api->write_characters(out_handle, text, cell(at), done) && done > 0) {
            api->fill_attributes(out_handle, attribute, done, cell(at), done);
        }
    }

    void fill_cells(GridPoint at, int count, std::uint16_t attribute) override {
        DWORD done = 0;
        if (api->fill_characters(out_handle, u' ', static_cast<DWORD>(count), cell(at), done) && done > 0) {
            api->fill_attributes(out_handle, attribute, done, cell(at), done);
        }
    }

    // The window one row down the buffer while there is room; at the end
    // of the buffer its oldest row is lost and every row below it moves one
    // up. A console that refuses both is asked to scroll as for any line
    // feed on its bottom row. Should even that fail, nothing is blanked:
    // the bottom row keeps what it shows.
    void scroll_up(std::uint16_t attribute) override {
        const SMALL_RECT one_down{0, 1, 0, 1};
        if (window_.Bottom < buffer_.Y - 1 && api->set_window(out_handle, false, one_down)) {
            ++window_.Top;
            ++window_.Bottom;
        } else if ((force_scroll_by_line_feed || !move_rows_up(attribute)) && !scroll_by_line_feed()) {
            return;
        }
        fill_cells({0, window_.Bottom - window_.Top}, window_.Right - window_.Left + 1, attribute);
    }

    // A console that refuses keeps its cursor where it was: nothing else
    // depends on it, and the next output call sets it again.
    void set_cursor(GridPoint at) override { api->set_cursor(out_handle, cell(at)); }

    void set_attribute(std::uint16_t attribute) override { api->set_attribute(out_handle, attribute); }

private:
    bool move_rows_up(std::uint16_t attribute) const {
        const SMALL_RECT below_first{0, 1, static_cast<SHORT>(buffer_.X - 1), static_cast<SHORT>(buffer_.Y - 1)};
        CHAR_INFO blank{};
        blank.Char.UnicodeChar = L' ';
        blank.Attributes = attribute;
        return api->scroll(out_handle, below_first, COORD{0, 0}, blank);
    }

    // A line feed on the window's bottom row, carried out by the console
    // (where its output is processed): it moves the window or the rows, as
    // it does for every program that writes lines. Where the window is then
    // is read back.
    bool scroll_by_line_feed() {
        DWORD done = 0;
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!processed_output || !api->set_cursor(out_handle, COORD{window_.Left, window_.Bottom}) ||
            !api->write_text(out_handle, u"\n", done) || done != 1 || !api->get_info(out_handle, info)) {
            return false;
        }
        window_ = info.srWindow;
        return true;
    }

    [[nodiscard]] COORD cell(GridPoint at) const {
        return {static_cast<SHORT>(window_.Left + at.x), static_cast<SHORT>(window_.Top + at.y)};
    }

    SMALL_RECT window_{};
    COORD buffer_{};
};

} // namespace console::windows
