// What the parts of the Windows console share: the console functions in
// use, the handles and the modes found, and the turn that output calls and
// the hand-back take.
#pragma once

#include "windows_console.hpp"

#include <string>
#include <string_view>
#include <windows.h>

namespace console::windows {

extern ConsoleApi* api;

extern HANDLE out_handle;
extern HANDLE in_handle;
extern bool keyboard;
extern DWORD saved_out_mode;
// With ENABLE_EXTENDED_FLAGS where Quick Edit is turned off, which it so
// gets back.
extern DWORD saved_in_mode;
extern WORD saved_attribute;
extern volatile LONG handed_back;
// No virtual-terminal processing: the screen's sequences are carried out
// with the console's cell functions.
extern bool through_cells;
// The console's output is processed, so that a line feed on the window's
// bottom row scrolls it.
extern bool processed_output;

// Held by every output call and by the hand-back, which so comes between
// two output calls, never inside one: the console's control handler runs
// on a thread of its own while the main thread may be writing. A mutex of
// the system's rather than a critical section: the handler can wait for it
// with a limit, and a thread that ends while holding it frees it.
extern HANDLE output_mutex;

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

// Text to the console in UTF-16, which needs no change of the console's
// code page (a change that an end the program cannot catch would leave
// behind). Sequences are carried out as the output mode says.
void write_console_text(std::u16string_view text);

// The screen's UTF-8 in UTF-16. Each output call holds whole characters.
std::u16string utf16(std::string_view bytes);

// The handlers of every way out, which hand the console back (once).
void hand_back_on_every_way_out();

} // namespace console::windows
