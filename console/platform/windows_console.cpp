#include "windows_console.hpp"

#include "cp437.hpp"
#include "platform.hpp"
#include "sequence_interpreter.hpp"

#include <array>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <optional>

namespace console {

std::string key_event_bytes(const KEY_EVENT_RECORD& key) {
    const auto c = static_cast<unsigned>(key.uChar.UnicodeChar);
    // A character typed as Alt and its code on the number pad comes with
    // the release of Alt; every other release repeats what its press gave.
    if (key.bKeyDown == FALSE && (key.wVirtualKeyCode != VK_MENU || c == 0)) {
        return {};
    }
    std::string bytes;
    if (c == 0) {
        switch (key.wVirtualKeyCode) {
        case VK_LEFT:
            bytes = "\x1b[D";
            break;
        case VK_RIGHT:
            bytes = "\x1b[C";
            break;
        case VK_HOME:
            bytes = "\x1b[H";
            break;
        case VK_END:
            bytes = "\x1b[F";
            break;
        case VK_ESCAPE:
            bytes = "\x1b";
            break;
        case VK_BACK:
            bytes = "\b";
            break;
        case VK_RETURN:
            bytes = "\r";
            break;
        default:
            return {}; // Shift, Ctrl, function keys and the like
        }
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        bytes = "\xFF"; // half of a character beyond code page 437: ignored
    } else {
        append_utf8(bytes, c);
    }
    std::string repeated;
    for (WORD k = 0; k < (key.wRepeatCount == 0 ? 1 : key.wRepeatCount); ++k) {
        repeated += bytes;
    }
    return repeated;
}

namespace {

HANDLE out_handle = INVALID_HANDLE_VALUE;
HANDLE in_handle = INVALID_HANDLE_VALUE;
bool keyboard = false;
DWORD saved_out_mode = 0;
DWORD saved_in_mode = 0;
UINT saved_output_code_page = 0;
bool code_page_set = false;
WORD saved_attribute = 0x07;
volatile LONG handed_back = 1;
std::terminate_handler earlier_terminate_handler = nullptr;
// No virtual-terminal processing: the screen's sequences are carried out
// with the console's cell functions.
bool through_cells = false;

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

// The console as found: its modes and code page, and with `colours` its
// attribute too (for the ways out on which the screen could not hand its
// colours back itself). Safe to call from any thread, from the console's
// control handler and the abort signal, and more than once: only the
// first call does anything.
void hand_back(bool colours) {
    if (InterlockedExchange(&handed_back, 1) != 0) {
        return;
    }
    if (colours && through_cells) {
        SetConsoleTextAttribute(out_handle, saved_attribute);
    } else if (colours) {
        write_handle(out_handle, "\x18\x1b[0m"); // CAN ends a sequence cut short, then SGR 0
    }
    SetConsoleMode(out_handle, saved_out_mode);
    if (code_page_set) {
        SetConsoleOutputCP(saved_output_code_page);
    }
    if (keyboard) {
        SetConsoleMode(in_handle, saved_in_mode);
    }
}

// Ctrl+C and Ctrl+Break: the console handed back, then the program ends as
// the console's default handling would end it. Closing the window, logging
// off and shutting down: handed back, and the next handler (the default
// one) ends the program.
BOOL WINAPI on_control_event(DWORD event) {
    hand_back(true);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    }
    return FALSE;
}

// A crash (access violation and the like): handed back, then the system
// ends the program as it would have.
LONG WINAPI on_crash(EXCEPTION_POINTERS* /*exception*/) {
    hand_back(true);
    return EXCEPTION_CONTINUE_SEARCH;
}

// std::abort(), and the C runtime's own aborts: when the handler returns,
// abort() ends the program with status 3.
void on_abort(int /*signal*/) { hand_back(true); }

// An exception that nothing caught: handed back (so that the name of the
// exception shows in the console's own colours), then the handler that was
// there before, which writes that name and aborts.
[[noreturn]] void on_terminate() {
    hand_back(true);
    if (earlier_terminate_handler != nullptr) {
        earlier_terminate_handler();
    }
    std::abort();
}

// std::exit() from anywhere before the end of the run.
void on_exit_call() { hand_back(true); }

void hand_back_on_every_way_out() {
    SetConsoleCtrlHandler(on_control_event, TRUE);
    SetUnhandledExceptionFilter(on_crash);
    (void)std::signal(SIGABRT, on_abort);
    earlier_terminate_handler = std::set_terminate(on_terminate);
    (void)std::atexit(on_exit_call);
}

// The console's cells in the coordinates of its window, which moves down the
// screen buffer as rows scroll off, leaving them in the buffer above it as
// a terminal's scrollback.
class WindowsCells final : public CellConsole {
public:
    void start(const CONSOLE_SCREEN_BUFFER_INFO& info) {
        window_ = info.srWindow;
        buffer_ = info.dwSize;
    }

    void write_cells(GridPoint at, std::u16string_view text, std::uint16_t attribute) override {
        DWORD done = 0;
        const auto count = static_cast<DWORD>(text.size());
        WriteConsoleOutputCharacterW(out_handle, reinterpret_cast<const WCHAR*>(text.data()), count, cell(at), &done);
        FillConsoleOutputAttribute(out_handle, attribute, count, cell(at), &done);
    }

    void fill_cells(GridPoint at, int count, std::uint16_t attribute) override {
        DWORD done = 0;
        FillConsoleOutputCharacterW(out_handle, L' ', static_cast<DWORD>(count), cell(at), &done);
        FillConsoleOutputAttribute(out_handle, attribute, static_cast<DWORD>(count), cell(at), &done);
    }

    // The window one row down the buffer while there is room; at the end
    // of the buffer its oldest row is lost and every row below it moves one
    // up. A console that refuses both is asked to scroll as for any line
    // feed on its bottom row. Should even that fail, nothing is blanked:
    // the bottom row keeps what it shows.
    void scroll_up(std::uint16_t attribute) override {
        const SMALL_RECT one_down{0, 1, 0, 1};
        if (window_.Bottom < buffer_.Y - 1 && SetConsoleWindowInfo(out_handle, FALSE, &one_down) != FALSE) {
            ++window_.Top;
            ++window_.Bottom;
        } else if ((force_scroll_by_line_feed || !move_rows_up(attribute)) && !scroll_by_line_feed()) {
            return;
        }
        fill_cells({0, window_.Bottom - window_.Top}, window_.Right - window_.Left + 1, attribute);
    }

    void set_cursor(GridPoint at) override { SetConsoleCursorPosition(out_handle, cell(at)); }

    // Once handed back (Ctrl+C, on the handler's thread), the console's
    // attribute stays the one found.
    void set_attribute(std::uint16_t attribute) override {
        if (handed_back == 0) {
            SetConsoleTextAttribute(out_handle, attribute);
        }
    }

private:
    bool move_rows_up(std::uint16_t attribute) const {
        const SMALL_RECT below_first{0, 1, static_cast<SHORT>(buffer_.X - 1), static_cast<SHORT>(buffer_.Y - 1)};
        CHAR_INFO blank{};
        blank.Char.UnicodeChar = L' ';
        blank.Attributes = attribute;
        return ScrollConsoleScreenBufferW(out_handle, &below_first, nullptr, COORD{0, 0}, &blank) != FALSE;
    }

    // A line feed on the window's bottom row, carried out by the console
    // (its output is processed): it moves the window or the rows, as it
    // does for every program that writes lines. Where the window is then
    // is read back.
    bool scroll_by_line_feed() {
        DWORD done = 0;
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (SetConsoleCursorPosition(out_handle, COORD{window_.Left, window_.Bottom}) == FALSE ||
            WriteConsoleW(out_handle, L"\n", 1, &done, nullptr) == FALSE || done != 1 ||
            GetConsoleScreenBufferInfo(out_handle, &info) == FALSE) {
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

class WindowsConsole final : public Terminal {
public:
    // Through the cell functions when `info` is given.
    void use_cells(const CONSOLE_SCREEN_BUFFER_INFO& info, Size size) {
        cells_.start(info);
        interpreter_.emplace(cells_, size, info.wAttributes);
    }

    // Both ways of output fill erased cells with the current attribute. The
    // screen then erases rather than writing the last cell of the bottom row,
    // after which some consoles (wine's) scroll at once.
    [[nodiscard]] bool erases_in_current_colours() const override { return true; }

    void write(std::string_view bytes) override {
        if (interpreter_) {
            interpreter_->write(bytes);
        } else {
            write_handle(out_handle, bytes);
        }
    }

    Input read(int timeout_ms) override {
        while (at_ >= pending_.size()) {
            pending_.clear();
            at_ = 0;
            if (!keyboard) {
                // A redirected standard input is read as typed bytes.
                std::array<char, 512> buffer{};
                DWORD got = 0;
                if (ReadFile(in_handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) == FALSE ||
                    got == 0) {
                    return {ReadStatus::End, 0};
                }
                pending_.assign(buffer.data(), got);
                break;
            }
            const DWORD wait =
                WaitForSingleObject(in_handle, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
            if (wait == WAIT_TIMEOUT) {
                return {ReadStatus::Timeout, 0};
            }
            INPUT_RECORD record{};
            DWORD count = 0;
            if (wait != WAIT_OBJECT_0 || ReadConsoleInputW(in_handle, &record, 1, &count) == FALSE) {
                return {ReadStatus::End, 0};
            }
            if (count == 1 && record.EventType == KEY_EVENT) {
                pending_ = key_event_bytes(record.Event.KeyEvent);
            }
        }
        return {ReadStatus::Byte, static_cast<std::uint8_t>(pending_[at_++])};
    }

private:
    std::string pending_;
    std::size_t at_ = 0;
    WindowsCells cells_;
    std::optional<SequenceInterpreter> interpreter_;
};

} // namespace

namespace platform {

Terminal* open_console(OpenError& error, Size& size) {
    DWORD mode = 0;
    out_handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out_handle == INVALID_HANDLE_VALUE || out_handle == nullptr || GetConsoleMode(out_handle, &mode) == FALSE) {
        // Standard output is redirected: the dialogue goes to the console itself.
        out_handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        if (out_handle == INVALID_HANDLE_VALUE || GetConsoleMode(out_handle, &mode) == FALSE) {
            error = OpenError::NoConsole;
            return nullptr;
        }
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out_handle, &info) == FALSE) {
        error = OpenError::NoScreenInfo;
        return nullptr;
    }
    // Escape sequences address the window; the rest of the buffer is the
    // scrollback that scrolled-off rows go to.
    size = {info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};

    saved_out_mode = mode;
    saved_output_code_page = GetConsoleOutputCP();
    saved_attribute = info.wAttributes;
    in_handle = GetStdHandle(STD_INPUT_HANDLE);
    keyboard =
        in_handle != INVALID_HANDLE_VALUE && in_handle != nullptr && GetConsoleMode(in_handle, &saved_in_mode) != FALSE;
    handed_back = 0;
    hand_back_on_every_way_out();

    // The wrap stays ours: the console must not return to column 1 on its
    // own. Consoles before Windows 10 (1511), and the legacy console of later
    // ones, refuse the mode; the cell functions serve there. They also serve
    // a console that refuses UTF-8, in which the sequences' text goes out:
    // cells are written in UTF-16, whatever the code page.
    const DWORD terminal_mode =
        mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
    DWORD mode_taken = 0;
    through_cells = force_cell_console || SetConsoleMode(out_handle, terminal_mode) == FALSE ||
                    GetConsoleMode(out_handle, &mode_taken) == FALSE ||
                    (mode_taken & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0;
    if (!through_cells) {
        code_page_set = SetConsoleOutputCP(CP_UTF8) != FALSE;
        through_cells = !code_page_set;
    }
    if (through_cells) {
        // Processed output, for the line feed that scrolls where nothing else can.
        SetConsoleMode(out_handle, mode | ENABLE_PROCESSED_OUTPUT);
    }
    if (keyboard) {
        // Single key events, no echo; Ctrl+C still interrupts.
        SetConsoleMode(in_handle,
                       (saved_in_mode | ENABLE_PROCESSED_INPUT) &
                           ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT));
    }
    static WindowsConsole console;
    if (through_cells) {
        console.use_cells(info, size);
    }
    return &console;
}

void restore_console() { hand_back(false); }

void write_standard_output(std::string_view bytes) { write_handle(GetStdHandle(STD_OUTPUT_HANDLE), bytes); }

void write_standard_error(std::string_view bytes) { write_handle(GetStdHandle(STD_ERROR_HANDLE), bytes); }

} // namespace platform
} // namespace console
