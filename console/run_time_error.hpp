// The lines of a run-time error, with code addresses as offsets in the
// program file.
#pragma once

#include <string>

namespace console {

// "Runtime error N at 0x...", the address again, the return into the
// start-up code, and an empty line; every line ended as text files are
// on the platform. `returned_to` is where the main routine returns, or
// null before it runs.
std::string run_time_error_lines(int code, const void* at, const void* returned_to);

} // namespace console
