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
// event says. Key releases and keys without a character give nothing,
// except the release of Alt that carries a character typed as Alt and its
// code on the number pad.
std::string key_event_bytes(const KEY_EVENT_RECORD& key);

// Ways of output that the programs take only where the console lacks
// something, forced in test builds of the console so that wine runs them
// too: force_cell_console, the cell functions although the console has
// virtual-terminal processing; force_scroll_by_line_feed, on the cell
// functions, the scroll at the end of the buffer done by a line feed, as
// where the console refuses to move its rows. Both false in the programs.
// A test build chooses by a compile definition (tests/CMakeLists.txt):
// CONSOLE_FORCE_CELL_CONSOLE, or CONSOLE_OUTPUT_CHOICE_AT_RUN_TIME for a
// test tool that defines both flags itself.
#if defined(CONSOLE_OUTPUT_CHOICE_AT_RUN_TIME)
extern const bool force_cell_console;
extern const bool force_scroll_by_line_feed;
#else
#if defined(CONSOLE_FORCE_CELL_CONSOLE)
inline constexpr bool force_cell_console = true;
#else
inline constexpr bool force_cell_console = false;
#endif
inline constexpr bool force_scroll_by_line_feed = false;
#endif

} // namespace console
