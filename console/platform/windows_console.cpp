#include "windows_console.hpp"

#include "cp437.hpp"
#include "platform.hpp"
#include "sequence_interpreter.hpp"

#include <algorithm>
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

class SystemConsoleApi final : public ConsoleApi {
public:
    HANDLE standard_handle(DWORD which) override { return GetStdHandle(which); }
    HANDLE open_console_output() override {
        return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }
    bool get_mode(HANDLE handle, DWORD& mode) override { return GetConsoleMode(handle, &mode) != FALSE; }
    bool set_mode(HANDLE handle, DWORD mode) override { return SetConsoleMode(handle, mode) != FALSE; }
    bool get_info(HANDLE handle, CONSOLE_SCREEN_BUFFER_INFO& info) override {
        return GetConsoleScreenBufferInfo(handle, &info) != FALSE;
    }
    bool set_window(HANDLE handle, bool absolute, const SMALL_RECT& window) override {
        return SetConsoleWindowInfo(handle, absolute ? TRUE : FALSE, &window) != FALSE;
    }
    bool set_cursor(HANDLE handle, COORD at) override { return SetConsoleCursorPosition(handle, at) != FALSE; }
    bool set_attribute(HANDLE handle, WORD attribute) override {
        return SetConsoleTextAttribute(handle, attribute) != FALSE;
    }
    bool write_text(HANDLE handle, std::u16string_view text, DWORD& written) override {
        return WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE;
    }
    bool write_characters(HANDLE handle, std::u16string_view text, COORD at, DWORD& written) override {
        return WriteConsoleOutputCharacterW(handle, reinterpret_cast<const WCHAR*>(text.data()),
                                            static_cast<DWORD>(text.size()), at, &written) != FALSE;
    }
    bool read_characters(HANDLE handle, char16_t* text, DWORD count, COORD at, DWORD& read) override {
        return ReadConsoleOutputCharacterW(handle, reinterpret_cast<WCHAR*>(text), count, at, &read) != FALSE;
    }
    bool fill_characters(HANDLE handle, char16_t character, DWORD count, COORD at, DWORD& written) override {
        return FillConsoleOutputCharacterW(handle, static_cast<WCHAR>(character), count, at, &written) != FALSE;
    }
    bool write_attributes(HANDLE handle, const WORD* attributes, DWORD count, COORD at, DWORD& written) override {
        return WriteConsoleOutputAttribute(handle, attributes, count, at, &written) != FALSE;
    }
    bool read_attributes(HANDLE handle, WORD* attributes, DWORD count, COORD at, DWORD& read) override {
        return ReadConsoleOutputAttribute(handle, attributes, count, at, &read) != FALSE;
    }
    bool fill_attributes(HANDLE handle, WORD attribute, DWORD count, COORD at, DWORD& written) override {
        return FillConsoleOutputAttribute(handle, attribute, count, at, &written) != FALSE;
    }
    bool scroll(HANDLE handle, const SMALL_RECT& rows, COORD to, const CHAR_INFO& fill) override {
        return ScrollConsoleScreenBufferW(handle, &rows, nullptr, to, &fill) != FALSE;
    }
    DWORD wait_for_input(HANDLE handle, DWORD timeout_ms) override { return WaitForSingleObject(handle, timeout_ms); }
    bool read_input(HANDLE handle, INPUT_RECORD& record, DWORD& count) override {
        return ReadConsoleInputW(handle, &record, 1, &count) != FALSE;
    }
    bool read_bytes(HANDLE handle, char* buffer, DWORD size, DWORD& got) override {
        return ReadFile(handle, buffer, size, &got, nullptr) != FALSE;
    }
    ULONGLONG milliseconds() override { return GetTickCount64(); }
};

ConsoleApi* api = &system_console_api();

HANDLE out_handle = INVALID_HANDLE_VALUE;
HANDLE in_handle = INVALID_HANDLE_VALUE;
bool keyboard = false;
DWORD saved_out_mode = 0;
DWORD saved_in_mode = 0;
WORD saved_attribute = 0x07;
volatile LONG handed_back = 1;
std::terminate_handler earlier_terminate_handler = nullptr;
// No virtual-terminal processing: the screen's sequences are carried out
// with the console's cell functions.
bool through_cells = false;
// The console's output is processed, so that a line feed on the window's
// bottom row scrolls it.
bool processed_output = false;

// Held by every output call and by the hand-back, which so comes between
// two output calls, never inside one: the console's control handler runs
// on a thread of its own while the main thread may be writing. A mutex of
// the system's rather than a critical section: the handler can wait for it
// with a limit, and a thread that ends while holding it frees it.
HANDLE output_mutex = nullptr;

// How long the hand-back waits for an output call to end: one that does
// not end (a console whose output is held) must not keep Ctrl+C from
// ending the program.
constexpr DWORD hand_back_patience_ms = 2000;

class OutputTurn {
public:
    explicit OutputTurn(DWORD patience_ms = INFINITE) {
        if (output_mutex != nullptr) {
            const DWORD got = WaitForSingleObject(output_mutex, patience_ms);
            held_ = got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
        }
    }
    ~OutputTurn() {
        if (held_) {
            ReleaseMutex(output_mutex);
        }
    }
    OutputTurn(const OutputTurn&) = delete;
    OutputTurn& operator=(const OutputTurn&) = delete;

private:
    bool held_ = false;
};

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

// Text to the console in UTF-16, which needs no change of the console's
// code page (a change that an end the program cannot catch would leave
// behind). Sequences are carried out as the output mode says.
void write_console_text(std::u16string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        if (!api->write_text(out_handle, text, written) || written == 0) {
            return; // the console is gone
        }
        text.remove_prefix(std::min<std::size_t>(written, text.size()));
    }
}

// The screen's UTF-8 in UTF-16. Each output call holds whole characters.
std::u16string utf16(std::string_view bytes) {
    std::u16string text;
    if (bytes.empty()) {
        return text;
    }
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    text.resize(static_cast<std::size_t>(std::max(size, 0)));
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), reinterpret_cast<WCHAR*>(text.data()),
                        size);
    return text;
}

} // namespace

ConsoleApi& system_console_api() {
    static SystemConsoleApi system;
    return system;
}

void use_console_api(ConsoleApi& chosen) { api = &chosen; }

// Safe to call from any thread, from the console's control handler and the
// abort signal, and more than once: only the first call does anything.
void hand_back(bool colours) {
    if (handed_back != 0) {
        return; // done already, perhaps by a thread that has been ended since
    }
    const OutputTurn turn(hand_back_patience_ms);
    if (InterlockedExchange(&handed_back, 1) != 0) {
        return;
    }
    if (colours && !through_cells) {
        // CAN ends a sequence cut short, then SGR 0. That gives a Windows
        // console its default colours, not the ones it had: those follow.
        write_console_text(utf16(sequences::cancel_and_colours_reset));
    }
    api->set_attribute(out_handle, saved_attribute);
    api->set_mode(out_handle, saved_out_mode);
    if (keyboard) {
        api->set_mode(in_handle, saved_in_mode);
    }
}

namespace {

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
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    SetConsoleCtrlHandler(on_control_event, TRUE);
    SetUnhandledExceptionFilter(on_crash);
    (void)std::signal(SIGABRT, on_abort);
    earlier_terminate_handler = std::set_terminate(on_terminate);
    (void)std::atexit(on_exit_call);
}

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

    // Whole, or not at all once the console has been handed back.
    void write(std::string_view bytes) override {
        const OutputTurn turn;
        if (handed_back != 0) {
            return;
        }
        if (interpreter_) {
            interpreter_->write(bytes);
        } else {
            write_console_text(utf16(bytes));
        }
    }

    Input read(int timeout_ms) override {
        // Events other than keys (focus, mouse, the window's size) do not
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

} // namespace

namespace platform {

Terminal* open_console(OpenError& error, Size& size) {
    DWORD mode = 0;
    out_handle = api->standard_handle(STD_OUTPUT_HANDLE);
    if (out_handle == INVALID_HANDLE_VALUE || out_handle == nullptr || !api->get_mode(out_handle, mode)) {
        // Standard output is redirected: the dialogue goes to the console itself.
        out_handle = api->open_console_output();
        if (out_handle == INVALID_HANDLE_VALUE || !api->get_mode(out_handle, mode)) {
            error = OpenError::NoConsole;
            return nullptr;
        }
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!api->get_info(out_handle, info)) {
        error = OpenError::NoScreenInfo;
        return nullptr;
    }
    bring_window_to_cursor(info);
    // The screen is the window, not the whole buffer: escape sequences
    // address only the window, and both ways of output must show the same.
    // Rows that scroll off stay in the buffer above it, as the scrollback
    // of a terminal, and a buffer of thousands of rows is not cleared.
    size = {info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};

    saved_out_mode = mode;
    saved_attribute = info.wAttributes;
    in_handle = api->standard_handle(STD_INPUT_HANDLE);
    keyboard = in_handle != INVALID_HANDLE_VALUE && in_handle != nullptr && api->get_mode(in_handle, saved_in_mode);
    if (output_mutex == nullptr) {
        output_mutex = CreateMutexW(nullptr, FALSE, nullptr);
    }
    handed_back = 0;
    hand_back_on_every_way_out();

    // The wrap stays ours: the console must not return to column 1 on its
    // own. Consoles before Windows 10 (1511), and the legacy console of later
    // ones, refuse the mode; the cell functions serve there, and where the
    // console takes the mode but does not carry the sequences out. Cells
    // are written in UTF-16, whatever the code page, as is the text of the
    // sequences, so the console's code page is never changed.
    const DWORD terminal_mode =
        mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
    DWORD mode_taken = 0;
    through_cells = force_cell_console || !api->set_mode(out_handle, terminal_mode) ||
                    !api->get_mode(out_handle, mode_taken) || (mode_taken & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 ||
                    (!force_virtual_terminal && !sequences_act(info));
    if (through_cells) {
        // Processed output, for the line feed that scrolls where nothing
        // else can; without it that way is not taken.
        processed_output = api->set_mode(out_handle, mode | ENABLE_PROCESSED_OUTPUT) ||
                           (api->get_mode(out_handle, mode_taken) && (mode_taken & ENABLE_PROCESSED_OUTPUT) != 0);
    }
    if (keyboard) {
        // Single key events, no echo; Ctrl+C still interrupts. Key events
        // are read whatever the mode, so a console that refuses it still
        // serves (with Ctrl+C then read as a key where input is not
        // processed).
        (void)api->set_mode(
            in_handle, (saved_in_mode | ENABLE_PROCESSED_INPUT) &
                           ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT));
    }
    static std::optional<WindowsConsole> console;
    console.emplace();
    if (through_cells) {
        console->use_cells(info, size);
    }
    return &*console;
}

void restore_console() { hand_back(false); }

void write_standard_output(std::string_view bytes) { write_handle(GetStdHandle(STD_OUTPUT_HANDLE), bytes); }

void write_standard_error(std::string_view bytes) { write_handle(GetStdHandle(STD_ERROR_HANDLE), bytes); }

} // namespace platform
} // namespace console
