// The lines of a run-time error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// "Runtime error N at 0x...", the address again, the return into the
// start-up code, and an empty line, each ended by `line_end`. The
// addresses are offsets in the program file, written as eight uppercase
// hexadecimal digits (their low 32 bits).
std::string run_time_error_lines(int code, std::uintptr_t at, std::uintptr_t returned_to, std::string_view line_end);

} // namespace console
