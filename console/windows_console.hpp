// The console on Windows: the screen buffer's window, through virtual-
// terminal processing where the console has it and through its cell
// functions where it does not, and the keyboard as console input events.
#pragma once

#include <string>
#include <windows.h>

namespace console {

// The bytes a POSIX terminal would send for a key event, so that one key
// decoder serves both: Left, Right, Home and End as CSI sequences, Esc,
// Backspace and Enter as their bytes, characters in UTF-8, repeated as the
// event says. Key releases and keys without a character give nothing.
std::string key_event_bytes(const KEY_EVENT_RECORD& key);

// True only in the test builds that drive the cell functions on consoles
// that have virtual-terminal processing too (under wine). The programs
// themselves use the cell functions only where the console lacks it.
extern const bool force_cell_console;

} // namespace console
