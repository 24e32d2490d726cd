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

// Ways of output that the programs take only where the console lacks
// something, forced in test builds so that wine runs them too; false in
// the programs (windows_output_choice.cpp).
// The cell functions, although the console has virtual-terminal processing:
extern const bool force_cell_console;
// On the cell functions, the scroll at the end of the buffer done by a line
// feed, as where the console refuses to move its rows:
extern const bool force_scroll_by_line_feed;

} // namespace console
