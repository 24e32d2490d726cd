// What the console services need from the operating system. Each platform
// has one implementation: posix_terminal.cpp, windows_console.cpp.
#pragma once

#include "screen.hpp"
#include "terminal.hpp"

#include <string_view>

namespace console::platform {

enum class OpenError { NoConsole, NoScreenInfo };

// Opens the console, reads its size, saves its modes and sets the ones the
// programs need, and arranges for the modes to be restored however the
// program ends. Null on failure, with the reason in `error`.
Terminal* open_console(OpenError& error, Size& size);

// The console's modes back as they were found. Idempotent.
void restore_console();

void write_standard_output(std::string_view bytes);
void write_standard_error(std::string_view bytes);

// Where the program's own image was loaded: code addresses are reported
// relative to it, so that they match the program file.
const void* image_base();

#if defined(__wasm__)
// WebAssembly code cannot read return addresses: the position in the
// module that the function calling this returns to, as the engine's stack
// shows it. That function must not be inlined.
[[gnu::noinline]] const void* return_address();
#endif

} // namespace console::platform
