// A program of the console services for the tests under wine: in the
// programs' colours it clears the screen and writes numbered lines, enough
// to scroll a window of 25 rows, then ends in the way its second argument
// names:
//   return     as the programs end, through run_program
//   abort      std::abort()
//   throw      an exception that nothing catches
//   crash      an illegal instruction
//   exit       std::exit(3) in the middle of the run
//   narrate    goes on writing, as the narration of a search does, until
//              Ctrl+C ends it: blocks of 12 lines, each block one output
//              call that scrolls the screen several times ("block 7 line
//              12")
// The first argument chooses the way of output: "terminal" (the programs'
// own choice), "sequences" (virtual-terminal sequences wherever the console
// takes the mode, even where they do not act), "cells" (the cell
// functions), "cells-line-feed" (the cell functions, scrolling at the end
// of the buffer by a line feed).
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
    for (int block = 1; ending == L"narrate"; ++block) {
        std::string lines;
        for (int line = 1; line <= 12; ++line) {
            lines += "block " + std::to_string(block) + " line " + std::to_string(line) + "\r\n";
        }
        console::write_text(lines);
    }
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
extern const bool force_virtual_terminal = argument(1) == L"sequences";
} // namespace console

int main() {
    // No debugger and no dialogue for the crash: the system just ends it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    return console::run_program(write_lines_then_end);
}
