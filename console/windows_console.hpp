// The console on Windows: the screen buffer's window with virtual-terminal
// processing, and the keyboard as console input events.
#pragma once

#include <string>
#include <windows.h>

namespace console {

// The bytes a POSIX terminal would send for a key event, so that one key
// decoder serves both: Left, Right, Home and End as CSI sequences, Esc,
// Backspace and Enter as their bytes, characters in UTF-8, repeated as the
// event says. Key releases and keys without a character give nothing.
std::string key_event_bytes(const KEY_EVENT_RECORD& key);

} // namespace console
