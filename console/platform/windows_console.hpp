// The console on Windows: the screen buffer's window, through virtual-
// terminal processing where the console carries the sequences out and
// through its cell functions where it does not, and the keyboard as
// console input events.
#pragma once

#include <string>
#include <string_view>
#include <windows.h>

namespace console {

// The bytes a POSIX terminal would send for a key event, so that one key
// decoder serves both: Left, Right, Home and End as CSI sequences, Esc,
// Backspace and Enter as their bytes, characters in UTF-8, repeated as the
// event says. Key releases and keys without a character give nothing,
// except the release of Alt that carries a character typed as Alt and its
// code on the number pad.
std::string key_event_bytes(const KEY_EVENT_RECORD& key);

// The console functions that the console services call, so that a model
// of a console can stand in for the system's in the unit tests. Each does
// what the system function of that name does and returns whether it
// succeeded.
class ConsoleApi {
public:
    ConsoleApi() = default;
    ConsoleApi(const ConsoleApi&) = delete;
    ConsoleApi& operator=(const ConsoleApi&) = delete;
    virtual ~ConsoleApi() = default;

    virtual HANDLE standard_handle(DWORD which) = 0;       // GetStdHandle
    virtual HANDLE open_console_output() = 0;              // CreateFileW("CONOUT$")
    virtual bool get_mode(HANDLE handle, DWORD& mode) = 0; // GetConsoleMode
    virtual bool set_mode(HANDLE handle, DWORD mode) = 0;  // SetConsoleMode
    virtual bool get_info(HANDLE handle, CONSOLE_SCREEN_BUFFER_INFO& info) = 0;
    virtual bool set_window(HANDLE handle, bool absolute, const SMALL_RECT& window) = 0;
    virtual bool set_cursor(HANDLE handle, COORD at) = 0;
    virtual bool set_attribute(HANDLE handle, WORD attribute) = 0;                        // SetConsoleTextAttribute
    virtual bool write_text(HANDLE handle, std::u16string_view text, DWORD& written) = 0; // WriteConsoleW
    virtual bool write_characters(HANDLE handle, std::u16string_view text, COORD at, DWORD& written) = 0;
    virtual bool read_characters(HANDLE handle, char16_t* text, DWORD count, COORD at, DWORD& read) = 0;
    virtual bool fill_characters(HANDLE handle, char16_t character, DWORD count, COORD at, DWORD& written) = 0;
    virtual bool write_attributes(HANDLE handle, const WORD* attributes, DWORD count, COORD at, DWORD& written) = 0;
    virtual bool read_attributes(HANDLE handle, WORD* attributes, DWORD count, COORD at, DWORD& read) = 0;
    virtual bool fill_attributes(HANDLE handle, WORD attribute, DWORD count, COORD at, DWORD& written) = 0;
    virtual bool scroll(HANDLE handle, const SMALL_RECT& rows, COORD to, const CHAR_INFO& fill) = 0;
    virtual DWORD wait_for_input(HANDLE handle, DWORD timeout_ms) = 0;                // WaitForSingleObject
    virtual bool read_input(HANDLE handle, INPUT_RECORD& record, DWORD& count) = 0;   // ReadConsoleInputW, one
    virtual bool read_bytes(HANDLE handle, char* buffer, DWORD size, DWORD& got) = 0; // ReadFile
    virtual ULONGLONG milliseconds() = 0;                                             // GetTickCount64
    virtual HANDLE create_mutex() = 0;                              // CreateMutexW, unnamed, not owned
    virtual bool add_control_handler(PHANDLER_ROUTINE handler) = 0; // SetConsoleCtrlHandler(handler, TRUE)
};

// The system's console functions, used unless a test gives others before
// the console is opened.
ConsoleApi& system_console_api();
void use_console_api(ConsoleApi& api);

// What every way out of the program does, Ctrl+C on the console's own
// thread included: once, after the output call under way has ended, the
// console is given back its modes and its colours (with `colours`, also by
// the sequence that ends the program's colours on the virtual-terminal
// path), and from then on nothing more is written to it.
void hand_back_for_good(bool colours);

// Ways of output that the programs take only where the console lacks
// something, forced in test builds of the console so that wine runs them
// too: force_cell_console, the cell functions although the console has
// virtual-terminal processing; force_scroll_by_line_feed, on the cell
// functions, the scroll at the end of the buffer done by a line feed, as
// where the console refuses to move its rows; force_virtual_terminal, the
// virtual-terminal path wherever the console takes the mode, even where
// the sequences do not act (wine's). All false in the programs.
// A test build chooses by a compile definition (tests/CMakeLists.txt):
// CONSOLE_FORCE_CELL_CONSOLE, or CONSOLE_OUTPUT_CHOICE_AT_RUN_TIME for a
// test tool that defines the flags itself.
#if defined(CONSOLE_OUTPUT_CHOICE_AT_RUN_TIME)
extern const bool force_cell_console;
extern const bool force_scroll_by_line_feed;
extern const bool force_virtual_terminal;
#else
#if defined(CONSOLE_FORCE_CELL_CONSOLE)
inline constexpr bool force_cell_console = true;
#else
inline constexpr bool force_cell_console = false;
#endif
inline constexpr bool force_scroll_by_line_feed = false;
inline constexpr bool force_virtual_terminal = false;
#endif

} // namespace console
