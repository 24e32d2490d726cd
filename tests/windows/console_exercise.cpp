// A program of the console services for the tests under wine: in the
// programs' colours it clears the screen and writes numbered lines, enough
// to scroll a window of 25 rows, then ends in the way its second argument
// names:
//   return     as the programs end, through run_program
//   abort      std::abort()
//   throw      an exception that nothing catches
//   crash      an illegal instruction
//   exit       std::exit(3) in the middle of the run
// The first argument chooses the way of output: "terminal" (the programs'
// own choice), "cells" (the cell functions), "cells-line-feed" (the cell
// functions, scrolling at the end of the buffer by a line feed).
#include "console.hpp"
#include "platform/windows_console.hpp"

#include <cstdlib>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <windows.h>

namespace {

std::wstring argument(int k) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring value = k < count ? arguments[k] : L"";
    LocalFree(arguments);
    return value;
}

void write_lines_then_end() {
    console::set_background(7);
    console::set_foreground(0);
    console::clear_screen();
    for (int k = 1; k <= 40; ++k) {
        console::write_line("line " + std::to_string(k));
    }
    const std::wstring ending = argument(2);
    if (ending == L"abort") {
        std::abort();
    } else if (ending == L"throw") {
        throw std::runtime_error("nobody catches this");
    } else if (ending == L"crash") {
        __builtin_trap();
    } else if (ending == L"exit") {
        std::exit(3);
    }
}

} // namespace

namespace console {
extern const bool force_cell_console = argument(1).starts_with(L"cells");
extern const bool force_scroll_by_line_feed = argument(1) == L"cells-line-feed";
} // namespace console

int main() {
    // No debugger and no dialogue for the crash: the system just ends it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    return console::run_program(write_lines_then_end);
}
