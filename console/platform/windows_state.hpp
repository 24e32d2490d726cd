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

// The cursor's colour on the virtual-terminal path (windows_cursor_colour.cpp).
// At every start, before anything else of it: nothing asked, the colours'
// reset alone.
void start_cursor_colour();
// Asks the console for its cursor's colour, and where it answers, makes
// the cursor black (cursor_colour_black, for the first output) and sets
// the console's own back at every hand-back. Returns the bytes of the key
// events read meanwhile, keys typed ahead and the answers alike (the key
// decoder drops the answers).
std::string ask_cursor_colour();
std::string_view cursor_colour_black();
// SGR 0, and the cursor's own colour where it was made black.
std::string_view colours_reset_bytes();
// CAN, then colours_reset_bytes(), in UTF-16: made before anything can fail.
std::u16string_view reset_from_signal_text();

// The handlers of every way out, which hand the console back (once).
// False where the console's control handler could not be added: Ctrl+C
// would then end the program without the hand-back.
bool install_way_out_handlers();

} // namespace console::windows
