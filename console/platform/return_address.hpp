// The address that the function using CONSOLE_RETURN_ADDRESS() returns to,
// for the run-time error's report. A macro: a function of its own would
// give its own return instead of its caller's.
#pragma once

#if defined(__wasm__)
namespace console::platform {
// WebAssembly code cannot read return addresses: the position in the
// module that the function calling this returns to, as the engine's stack
// shows it (web_error_report.cpp). That function must not be inlined.
[[gnu::noinline]] const void* return_address();
} // namespace console::platform
#define CONSOLE_RETURN_ADDRESS() ::console::platform::return_address()
#else
#define CONSOLE_RETURN_ADDRESS() __builtin_return_address(0)
#endif
