#include "windows_console.hpp"

#include "escape_sequences.hpp"
#include "platform.hpp"
#include "sequence_interpreter.hpp"
#include "windows_cells.hpp"
#include "windows_state.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

namespace console {

using namespace windows;

namespace {

void write_handle(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        if (WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) == FALSE ||
            written == 0) {
            return; // the console or file is gone
        }
        bytes.remove_prefix(written);
    }
}

// The screen is the window, not the whole buffer: escape sequences
// address only the window, and both ways of output must show the same.
// Rows that scroll off stay in the buffer above it, as the scrollback of a
// terminal, and a buffer of thousands of rows is not cleared.
Size window_size(const CONSOLE_SCREEN_BUFFER_INFO& info) {
    return {info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
}

class WindowsConsole final : public Terminal {
public:
    // Through the cell functions when `info` is given.
    void use_cells(const CONSOLE_SCREEN_BUFFER_INFO& info, Size size) {
        found_attribute_ = info.wAttributes;
        cells_.start(info);
        interpreter_.emplace(cells_, size, found_attribute_);
    }

    void start(Size size) { window_size_ = size; }

    // The window's size is looked at before every output call and after a
    // resize event in the key wait: a resized window (maximised, dragged, a
    // different font) reflows or moves the console's view, so that what
    // the screen knows of the cursor and the rows no longer holds. The cell
    // path then takes the window where the console has put it, at its new
    // size, and the screen paints its view again once.
    bool take_repaint_due() override {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (handed_back != 0 || !api->get_info(out_handle, info)) {
            return false;
        }
        const Size now = window_size(info);
        if (now.width == window_size_.width && now.height == window_size_.height) {
            return false;
        }
        window_size_ = now;
        if (interpreter_) {
            cells_.start(info);
            interpreter_.emplace(cells_, now, found_attribute_);
        }
        return true;
    }

    [[nodiscard]] std::optional<Size> current_size() const override { return window_size_; }

    // Both ways of output fill erased cells with the current attribute. The
    // screen then erases rather than writing the last cell of the bottom row,
    // after which some consoles (wine's) scroll at once.
    [[nodiscard]] bool erases_in_current_colours() const override { return true; }

    // The bytes read while the console was asked for its cursor's colour,
    // read before any others.
    void keep_keys(std::string keys) {
        pending_ = std::move(keys);
        at_ = 0;
    }

    // Whole, or not at all once the console has been handed back. The
    // cursor's colour goes out with the first bytes.
    void write(std::string_view bytes) override {
        const OutputTurn turn;
        if (handed_back != 0) {
            return;
        }
        if (interpreter_) {
            interpreter_->write(bytes);
            return;
        }
        sequences::write_after_take(std::exchange(first_write_, false), cursor_colour_black(), bytes,
                                    [](std::string_view out) { write_console_text(utf16(out)); });
    }

    [[nodiscard]] std::string_view colours_reset() const override { return colours_reset_bytes(); }

    Input read(int timeout_ms) override {
        // Events other than keys and a resize (focus, mouse, menus) do not
        // put the end of the wait off.
        const ULONGLONG deadline = timeout_ms < 0 ? 0 : api->milliseconds() + static_cast<ULONGLONG>(timeout_ms);
        while (at_ >= pending_.size()) {
            pending_.clear();
            at_ = 0;
            if (!keyboard) {
                // A redirected standard input is read as typed bytes.
                std::array<char, 512> buffer{};
                DWORD got = 0;
                if (!api->read_bytes(in_handle, buffer.data(), static_cast<DWORD>(buffer.size()), got) || got == 0) {
                    return {ReadStatus::End, 0};
                }
                pending_.assign(buffer.data(), got);
                break;
            }
            DWORD wait_ms = INFINITE;
            if (timeout_ms >= 0) {
                const ULONGLONG now = api->milliseconds();
                wait_ms = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
            }
            const DWORD wait = api->wait_for_input(in_handle, wait_ms);
            if (wait == WAIT_TIMEOUT) {
                return {ReadStatus::Timeout, 0};
            }
            INPUT_RECORD record{};
            DWORD count = 0;
            if (wait != WAIT_OBJECT_0 || !api->read_input(in_handle, record, count)) {
                return {ReadStatus::End, 0};
            }
            if (count == 1 && record.EventType == KEY_EVENT) {
                pending_ = key_event_bytes(record.Event.KeyEvent);
            } else if (count == 1 && record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
                return {ReadStatus::RepaintDue, 0}; // take_repaint_due() tells whether the window changed
            }
        }
        return {ReadStatus::Byte, static_cast<std::uint8_t>(pending_[at_++])};
    }

private:
    bool first_write_ = true;
    Size window_size_{};
    std::uint16_t found_attribute_ = 0x07;
    std::string pending_;
    std::size_t at_ = 0;
    WindowsCells cells_;
    std::optional<SequenceInterpreter> interpreter_;
};

// A window that does not hold the cursor (the user scrolled back before
// the program started) is brought to it, as the console itself does when
// anything is written: the program's screen is then where its output
// shows, and what is above the cursor stays. The window keeps its size.
void bring_window_to_cursor(CONSOLE_SCREEN_BUFFER_INFO& info) {
    const SMALL_RECT& window = info.srWindow;
    const COORD cursor = info.dwCursorPosition;
    if (cursor.Y >= window.Top && cursor.Y <= window.Bottom && cursor.X >= window.Left && cursor.X <= window.Right) {
        return;
    }
    const SHORT rows = static_cast<SHORT>(window.Bottom - window.Top);
    const SHORT columns = static_cast<SHORT>(window.Right - window.Left);
    SMALL_RECT moved = window;
    if (cursor.Y < window.Top || cursor.Y > window.Bottom) {
        moved.Top = cursor.Y < window.Top ? cursor.Y : static_cast<SHORT>(cursor.Y - rows);
        moved.Bottom = static_cast<SHORT>(moved.Top + rows);
    }
    if (cursor.X < window.Left || cursor.X > window.Right) {
        moved.Left = cursor.X < window.Left ? cursor.X : static_cast<SHORT>(cursor.X - columns);
        moved.Right = static_cast<SHORT>(moved.Left + columns);
    }
    CONSOLE_SCREEN_BUFFER_INFO after{};
    if (api->set_window(out_handle, true, moved) && api->get_info(out_handle, after)) {
        info = after;
    }
}

// True when the console carries out the sequences it is given, which the
// mode alone does not prove (wine's console takes the mode and reads it
// back set, yet shows the sequences as text, as older consoles may): the
// cursor, put in the first column of its row, must go to the second for
// CSI 2 G. Where the sequence was shown instead, its cells are put back
// as they were. Either way the cursor goes back to where it was.
bool sequences_act(const CONSOLE_SCREEN_BUFFER_INFO& info) {
    constexpr std::u16string_view check = u"\x1b[2G";
    const COORD cursor = info.dwCursorPosition;
    const COORD row_start{0, cursor.Y};
    const auto count = static_cast<DWORD>(std::min<int>(info.dwSize.X, 8));
    std::array<char16_t, 8> characters{};
    std::array<WORD, 8> attributes{};
    DWORD done = 0;
    const bool saved = api->read_characters(out_handle, characters.data(), count, row_start, done) && done == count &&
                       api->read_attributes(out_handle, attributes.data(), count, row_start, done) && done == count;
    bool acted = false;
    CONSOLE_SCREEN_BUFFER_INFO moved{};
    if (saved && api->set_cursor(out_handle, row_start) && api->write_text(out_handle, check, done) &&
        api->get_info(out_handle, moved)) {
        acted = moved.dwCursorPosition.X == 1 && moved.dwCursorPosition.Y == cursor.Y;
    }
    if (saved && !acted) {
        api->write_characters(out_handle, std::u16string_view(characters.data(), count), row_start, done);
        api->write_attributes(out_handle, attributes.data(), count, row_start, done);
    }
    api->set_cursor(out_handle, cursor);
    return acted;
}

// The console's handles: its output (the console itself where standard
// output is redirected), with its mode and its screen buffer, and the
// keyboard where standard input is the console's. The window is brought to
// the cursor.
bool find_handles(platform::OpenError& error, DWORD& mode, CONSOLE_SCREEN_BUFFER_INFO& info) {
    out_handle = api->standard_handle(STD_OUTPUT_HANDLE);
    if (out_handle == INVALID_HANDLE_VALUE || out_handle == nullptr || !api->get_mode(out_handle, mode)) {
        // Standard output is redirected: the dialogue goes to the console itself.
        out_handle = api->open_console_output();
        if (out_handle == INVALID_HANDLE_VALUE || !api->get_mode(out_handle, mode)) {
            error = platform::OpenError::NoConsole;
            return false;
        }
    }
    if (!api->get_info(out_handle, info)) {
        error = platform::OpenError::NoScreenInfo;
        return false;
    }
    bring_window_to_cursor(info);
    in_handle = api->standard_handle(STD_INPUT_HANDLE);
    keyboard = in_handle != INVALID_HANDLE_VALUE && in_handle != nullptr && api->get_mode(in_handle, saved_in_mode);
    return true;
}

// The wrap stays ours: the console must not return to column 1 on its
// own. Consoles before Windows 10 (1511), and the legacy console of later
// ones, refuse the mode; the cell functions serve there, and where the
// console takes the mode but does not carry the sequences out. Cells
// are written in UTF-16, whatever the code page, as is the text of the
// sequences, so the console's code page is never changed. True where the
// sequences were seen to act (not where the mode is only taken by force).
bool choose_output_path(DWORD mode, const CONSOLE_SCREEN_BUFFER_INFO& info) {
    const DWORD terminal_mode =
        mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
    DWORD mode_taken = 0;
    const bool mode_set = !force_cell_console && api->set_mode(out_handle, terminal_mode) &&
                          api->get_mode(out_handle, mode_taken) &&
                          (mode_taken & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    const bool acted = mode_set && !force_virtual_terminal && sequences_act(info);
    through_cells = !acted && !(mode_set && force_virtual_terminal);
    if (through_cells) {
        // Processed output, for the line feed that scrolls where nothing
        // else can; without it that way is not taken.
        processed_output = api->set_mode(out_handle, mode | ENABLE_PROCESSED_OUTPUT) ||
                           (api->get_mode(out_handle, mode_taken) && (mode_taken & ENABLE_PROCESSED_OUTPUT) != 0);
    }
    return acted;
}

// Single key events, no echo, and an event for a resized window; Ctrl+C
// still interrupts. Key events are
// read whatever the mode, so a console that refuses it still serves (with
// Ctrl+C then read as a key where input is not processed).
//
// Quick Edit, where the console has it on, is turned off: a click into the
// window would start a selection, and the console would hold the
// program's output until Esc or a right click, which looks like a hang in
// the middle of the narration. The console sets Quick Edit and Insert only
// with ENABLE_EXTENDED_FLAGS, which GetConsoleMode does not report: the
// mode found is given back with it, so that both are as they were. Where
// Quick Edit is off (or not reported) the extended flags are not touched.
//
// Where the control handler could not be added, input is not processed:
// Ctrl+C is then read as a character of the answer (which so is not a
// number), rather than an end that leaves the console in the program's
// modes.
void set_input_mode(bool control_handled) {
    if (!keyboard) {
        return;
    }
    DWORD mode = (saved_in_mode | ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT) &
                 ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
    if (!control_handled) {
        mode &= ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT);
    }
    if ((saved_in_mode & ENABLE_QUICK_EDIT_MODE) != 0) {
        saved_in_mode |= ENABLE_EXTENDED_FLAGS;
        mode = (mode | ENABLE_EXTENDED_FLAGS) & ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE);
    }
    (void)api->set_mode(in_handle, mode);
}

} // namespace

namespace platform {

Terminal* open_console(OpenError& error, Size& size) {
    DWORD mode = 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!find_handles(error, mode, info)) {
        return nullptr;
    }
    size = window_size(info);

    // Without the output turn the hand-back could come inside an output
    // call: no start, before anything has been changed.
    HANDLE made = api->create_mutex();
    if (made == nullptr) {
        error = OpenError::NoConsole;
        return nullptr;
    }
    if (output_mutex != nullptr) {
        CloseHandle(output_mutex); // of an earlier start (tests), long handed back
    }
    output_mutex = made;
    // The start is one step under the output turn: a Ctrl+C while the
    // modes are being set waits for them all, and then gives the shell's
    // back, rather than giving them back in between and leaving the
    // program's to the shell.
    const OutputTurn turn;
    saved_out_mode = mode;
    saved_attribute = info.wAttributes;
    start_cursor_colour();
    handed_back = 0;
    const bool control_handled = install_way_out_handlers();

    const bool sequences_seen_to_act = choose_output_path(mode, info);
    set_input_mode(control_handled);
    static std::optional<WindowsConsole> console;
    console.emplace();
    console->start(size);
    if (through_cells) {
        console->use_cells(info, size);
    } else if (keyboard && sequences_seen_to_act) {
        // Not where the sequences show as text (wine's console, taken by
        // force in its tests): the questions would stay on the screen.
        console->keep_keys(ask_cursor_colour());
    }
    return &*console;
}

void restore_console() { hand_back_for_good(false); }

void write_standard_output(std::string_view bytes) { write_handle(GetStdHandle(STD_OUTPUT_HANDLE), bytes); }

void write_standard_error(std::string_view bytes) { write_handle(GetStdHandle(STD_ERROR_HANDLE), bytes); }

} // namespace platform
} // namespace console
