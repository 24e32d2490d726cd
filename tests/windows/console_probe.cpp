// A stand-in for a Windows shell, for the tests under wine: it sets the
// console up as asked (buffer size, colours, code page), runs a program on
// that console as a shell would, and when the program has ended reads back
// what a shell would find: the console's colours, modes and code page, its
// window and cursor, and every cell of its buffer. That goes to a report
// file, one fact a line:
//
//   exit <the program's exit code, decimal>
//   before attribute <hex> output_mode <hex> input_mode <hex> code_page <n>
//   after attribute <hex> output_mode <hex> input_mode <hex> code_page <n>
//   buffer <columns> <rows>
//   window <top row> <bottom row>
//   cursor <column> <row>            (buffer cells, from 0)
//   prompt <column> <row>            (the cursor after the prompt, if asked)
//   row <n> <text, UTF-8, trailing blanks dropped>
//   colours <n> <attribute>x<count> ...
//
// If the probe itself cannot do its part, the report holds one line,
//
//   failed <what failed> (error <GetLastError()>)
//
// (also written to standard error), and the probe ends with status 125.
// Usage: console_probe [--buffer-rows N] [--attribute HEX] [--code-page N]
//                      [--prompt TEXT] [--cursor-row N] [--keys TEXT]
//                      [--alt-numpad CODE] REPORT PROGRAM [ARGUMENT...]
// REPORT and PROGRAM are Windows paths (Z:/tmp/... under wine).
// --cursor-row N: rows 0 to N-1 hold a shell's earlier lines ("shell row
// 7"), the cursor is at the start of row N and the window stays at the top
// of the buffer, as after a user scrolled back. --keys and --alt-numpad,
// in the order given, put key events into the console's input before the
// program starts: --keys types each character of TEXT (\r for Enter) as
// a press and a release, --alt-numpad types the character of code page
// 437 with the code CODE as Alt and its digits on the number pad, the
// character coming with the release of Alt, as Windows gives it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct ConsoleState {
    WORD attribute = 0;
    DWORD output_mode = 0;
    DWORD input_mode = 0;
    UINT code_page = 0;
};

HANDLE output = INVALID_HANDLE_VALUE;
HANDLE input = INVALID_HANDLE_VALUE;
std::wstring report_path; // empty until the arguments are read

ConsoleState read_state() {
    ConsoleState state;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(output, &info);
    state.attribute = info.wAttributes;
    GetConsoleMode(output, &state.output_mode);
    GetConsoleMode(input, &state.input_mode);
    state.code_page = GetConsoleOutputCP();
    return state;
}

std::string describe(const ConsoleState& state) {
    char text[128];
    (void)std::snprintf(text, sizeof text, "attribute %02X output_mode %04lX input_mode %04lX code_page %u",
                        static_cast<unsigned>(state.attribute), static_cast<unsigned long>(state.output_mode),
                        static_cast<unsigned long>(state.input_mode), state.code_page);
    return text;
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// A command line argument, quoted as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

// A shell survives the Ctrl+C that ends its program.
BOOL WINAPI ignore_interrupt(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE; }

// Writes the report file as a whole; false if that could not be done.
bool write_report(const std::string& text) {
    HANDLE file = CreateFileW(report_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool whole = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE &&
                       written == text.size();
    CloseHandle(file);
    return whole;
}

INPUT_RECORD key_event(bool down, WORD virtual_key, wchar_t character, DWORD state = 0) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
}

// A press and a release of each character's key.
void type_keys(std::vector<INPUT_RECORD>& keys, const std::wstring& text) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        wchar_t c = text[k];
        if (c == L'\\' && k + 1 < text.size() && text[k + 1] == L'r') {
            c = L'\r';
            ++k;
        }
        const SHORT scan = VkKeyScanW(c);
        const WORD virtual_key = c == L'\r' ? VK_RETURN : scan == -1 ? 0 : static_cast<WORD>(scan & 0xFF);
        keys.push_back(key_event(true, virtual_key, c));
        keys.push_back(key_event(false, virtual_key, c));
    }
}

// Alt held, the code's digits on the number pad, Alt released with the
// character.
void type_alt_numpad(std::vector<INPUT_RECORD>& keys, const std::wstring& code) {
    keys.push_back(key_event(true, VK_MENU, 0, LEFT_ALT_PRESSED));
    for (const wchar_t digit : code) {
        const auto pad = static_cast<WORD>(VK_NUMPAD0 + (digit - L'0'));
        keys.push_back(key_event(true, pad, 0, LEFT_ALT_PRESSED));
        keys.push_back(key_event(false, pad, 0, LEFT_ALT_PRESSED));
    }
    const char byte = static_cast<char>(std::wcstol(code.c_str(), nullptr, 10));
    wchar_t character = 0;
    MultiByteToWideChar(437, 0, &byte, 1, &character, 1);
    keys.push_back(key_event(false, VK_MENU, character));
}

[[noreturn]] void fail(const char* what) {
    const auto error = static_cast<unsigned long>(GetLastError());
    const std::string line = "failed " + std::string(what) + " (error " + std::to_string(error) + ")\n";
    (void)std::fprintf(stderr, "console_probe: %s", line.c_str());
    if (!report_path.empty()) {
        (void)write_report(line);
    }
    std::exit(125);
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    int buffer_rows = 0;
    int attribute = -1;
    UINT code_page = 0;
    std::wstring prompt;
    bool prompt_asked = false;
    int cursor_row = -1;
    std::vector<INPUT_RECORD> keys;
    int at = 1;
    for (; at + 1 < argc && std::wcsncmp(argv[at], L"--", 2) == 0; at += 2) {
        const std::wstring option = argv[at];
        if (option == L"--buffer-rows") {
            buffer_rows = static_cast<int>(std::wcstol(argv[at + 1], nullptr, 10));
        } else if (option == L"--attribute") {
            attribute = static_cast<int>(std::wcstol(argv[at + 1], nullptr, 16));
        } else if (option == L"--code-page") {
            code_page = static_cast<UINT>(std::wcstoul(argv[at + 1], nullptr, 10));
        } else if (option == L"--prompt") {
            prompt = argv[at + 1];
            prompt_asked = true;
        } else if (option == L"--cursor-row") {
            cursor_row = static_cast<int>(std::wcstol(argv[at + 1], nullptr, 10));
        } else if (option == L"--keys") {
            type_keys(keys, argv[at + 1]);
        } else if (option == L"--alt-numpad") {
            type_alt_numpad(keys, argv[at + 1]);
        } else {
            fail("unknown option");
        }
    }
    if (argc - at < 2) {
        fail("usage: console_probe [options] REPORT PROGRAM [ARGUMENT...]");
    }
    report_path = argv[at];
    std::wstring command_line;
    for (int k = at + 1; k < argc; ++k) {
        command_line += (command_line.empty() ? L"" : L" ") + quoted(argv[k]);
    }

    output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(output, &info) == FALSE) {
        fail("no console");
    }
    if (code_page != 0 && SetConsoleOutputCP(code_page) == FALSE) {
        fail("SetConsoleOutputCP");
    }
    if (attribute >= 0 && SetConsoleTextAttribute(output, static_cast<WORD>(attribute)) == FALSE) {
        fail("SetConsoleTextAttribute");
    }
    const SHORT columns = info.dwSize.X;
    const SHORT window_rows = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    if (buffer_rows > 0) {
        if (SetConsoleScreenBufferSize(output, COORD{columns, static_cast<SHORT>(buffer_rows)}) == FALSE) {
            fail("SetConsoleScreenBufferSize");
        }
        const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(window_rows - 1)};
        if (SetConsoleWindowInfo(output, TRUE, &window) == FALSE) {
            fail("SetConsoleWindowInfo");
        }
    }
    // A clean buffer in the console's colours, the cursor at its top, as
    // after cls.
    GetConsoleScreenBufferInfo(output, &info);
    DWORD done = 0;
    const auto cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    FillConsoleOutputCharacterW(output, L' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(output, info.wAttributes, cells, COORD{0, 0}, &done);
    SetConsoleCursorPosition(output, COORD{0, 0});
    if (cursor_row >= 0) {
        for (SHORT y = 0; y < cursor_row; ++y) {
            const std::wstring line = L"shell row " + std::to_wstring(y);
            WriteConsoleOutputCharacterW(output, line.data(), static_cast<DWORD>(line.size()), COORD{0, y}, &done);
        }
        if (SetConsoleCursorPosition(output, COORD{0, static_cast<SHORT>(cursor_row)}) == FALSE) {
            fail("SetConsoleCursorPosition");
        }
        // Setting the cursor brings the window to it: back to the top.
        const SMALL_RECT top{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(window_rows - 1)};
        if (SetConsoleWindowInfo(output, TRUE, &top) == FALSE) {
            fail("SetConsoleWindowInfo");
        }
    }
    if (!keys.empty()) {
        DWORD written = 0;
        if (WriteConsoleInputW(input, keys.data(), static_cast<DWORD>(keys.size()), &written) == FALSE ||
            written != keys.size()) {
            fail("WriteConsoleInputW");
        }
    }

    const ConsoleState before = read_state();
    SetConsoleCtrlHandler(ignore_interrupt, TRUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) ==
        FALSE) {
        fail("CreateProcessW");
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    const ConsoleState after = read_state();
    GetConsoleScreenBufferInfo(output, &info);
    const COORD cursor = info.dwCursorPosition;
    COORD after_prompt = cursor;
    if (prompt_asked) {
        WriteConsoleW(output, prompt.data(), static_cast<DWORD>(prompt.size()), &done, nullptr);
        CONSOLE_SCREEN_BUFFER_INFO moved{};
        GetConsoleScreenBufferInfo(output, &moved);
        after_prompt = moved.dwCursorPosition;
    }

    std::string report = "exit " + std::to_string(exit_code) + "\n";
    report += "before " + describe(before) + "\n";
    report += "after " + describe(after) + "\n";
    report += "buffer " + std::to_string(info.dwSize.X) + " " + std::to_string(info.dwSize.Y) + "\n";
    report += "window " + std::to_string(info.srWindow.Top) + " " + std::to_string(info.srWindow.Bottom) + "\n";
    report += "cursor " + std::to_string(cursor.X) + " " + std::to_string(cursor.Y) + "\n";
    if (prompt_asked) {
        report += "prompt " + std::to_string(after_prompt.X) + " " + std::to_string(after_prompt.Y) + "\n";
    }
    const auto width = static_cast<std::size_t>(info.dwSize.X);
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        std::wstring text(width, L' ');
        std::vector<WORD> colours(width, 0);
        ReadConsoleOutputCharacterW(output, text.data(), static_cast<DWORD>(width), COORD{0, y}, &done);
        ReadConsoleOutputAttribute(output, colours.data(), static_cast<DWORD>(width), COORD{0, y}, &done);
        text.erase(text.find_last_not_of(L' ') + 1);
        report += "row " + std::to_string(y) + " " + utf8(text) + "\n";
        report += "colours " + std::to_string(y);
        for (std::size_t x = 0; x < width;) {
            std::size_t run = 1;
            while (x + run < width && colours[x + run] == colours[x]) {
                ++run;
            }
            char part[32];
            (void)std::snprintf(part, sizeof part, " %02Xx%zu", static_cast<unsigned>(colours[x]), run);
            report += part;
            x += run;
        }
        report += "\n";
    }
    if (!write_report(report)) {
        fail("cannot write the report");
    }
    LocalFree(argv);
    return static_cast<int>(exit_code);
}
