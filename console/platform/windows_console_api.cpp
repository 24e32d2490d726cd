// The system's console functions behind ConsoleApi.
#include "windows_state.hpp"

namespace console {
namespace {

// Carries out the ConsoleApi operations with one Win32 call apiece and keeps no state of its own.
// Win32 BOOL results become bool, while counts come back through reference parameters. The other
// Windows parts reach the single instance through the pointer windows::api, which
// use_console_api() can point at another implementation.
class SystemConsoleApi final : public ConsoleApi {
public:
    HANDLE standard_handle(DWORD which) override { return GetStdHandle(which); }
    HANDLE open_console_output() override {
        // CONOUT$ opens the active screen buffer even when standard output is redirected. Failure
        // gives INVALID_HANDLE_VALUE, not null.
        return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }
    bool get_mode(HANDLE handle, DWORD& mode) override { return GetConsoleMode(handle, &mode) != FALSE; }
    bool set_mode(HANDLE handle, DWORD mode) override { return SetConsoleMode(handle, mode) != FALSE; }
    bool get_info(HANDLE handle, CONSOLE_SCREEN_BUFFER_INFO& info) override {
        return GetConsoleScreenBufferInfo(handle, &info) != FALSE;
    }
    bool set_window(HANDLE handle, bool absolute, const SMALL_RECT& window) override {
        // When absolute is false, the rectangle holds offsets from the current edges: {0, 1, 0, 1}
        // moves the window down one row.
        return SetConsoleWindowInfo(handle, absolute ? TRUE : FALSE, &window) != FALSE;
    }
    bool set_cursor(HANDLE handle, COORD at) override { return SetConsoleCursorPosition(handle, at) != FALSE; }
    bool set_attribute(HANDLE handle, WORD attribute) override {
        return SetConsoleTextAttribute(handle, attribute) != FALSE;
    }
    bool write_text(HANDLE handle, std::u16string_view text, DWORD& written) override {
        // The length counts UTF-16 units, not characters. Fewer may be written than asked, so
        // write_console_text() loops on the count.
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
        // Without a clip rectangle the whole buffer may change; cells moved away from and not
        // covered again take the fill.
        return ScrollConsoleScreenBufferW(handle, &rows, nullptr, to, &fill) != FALSE;
    }
    // The raw wait result is kept, as ask_cursor_colour() compares it with WAIT_OBJECT_0.
    DWORD wait_for_input(HANDLE handle, DWORD timeout_ms) override { return WaitForSingleObject(handle, timeout_ms); }
    bool read_input(HANDLE handle, INPUT_RECORD& record, DWORD& count) override {
        // Blocks while the input queue is empty, so a caller with a time limit calls
        // wait_for_input() first.
        return ReadConsoleInputW(handle, &record, 1, &count) != FALSE;
    }
    bool read_bytes(HANDLE handle, char* buffer, DWORD size, DWORD& got) override {
        return ReadFile(handle, buffer, size, &got, nullptr) != FALSE;
    }
    ULONGLONG milliseconds() override { return GetTickCount64(); }
    // Unnamed and not owned at creation; on failure it is null, which OutputTurn takes as no lock.
    HANDLE create_mutex() override { return CreateMutexW(nullptr, FALSE, nullptr); }
    bool add_control_handler(PHANDLER_ROUTINE handler) override {
        return SetConsoleCtrlHandler(handler, TRUE) != FALSE;
    }
};

} // namespace

namespace windows {

ConsoleApi* api = &system_console_api();

} // namespace windows

ConsoleApi& system_console_api() {
    // Built on the first call, so the initialiser of windows::api can already use it.
    static SystemConsoleApi system;
    return system;
}

// Only the address is kept: the chosen object must outlive every later use, including the
// hand-back at exit.
void use_console_api(ConsoleApi& chosen) { windows::api = &chosen; }

} // namespace console
