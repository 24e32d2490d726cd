// A run-time error's report on Windows: code addresses from the start of
// the program's image, lines ended as every text for Windows ends them.
#include "platform.hpp"

#include <cstdint>
#include <windows.h>

extern "C" IMAGE_DOS_HEADER __ImageBase; // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace console::platform {

std::uintptr_t code_offset(const void* address) {
    return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(&__ImageBase);
}

std::string_view text_line_end() { return "\r\n"; }

} // namespace console::platform
