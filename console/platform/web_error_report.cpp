// A run-time error's report on a web page: code addresses are byte offsets
// in the module, as the browser's own stack traces show them
// ("wasm-function[N]:0x..."), and the page's terminal takes lines as a
// POSIX terminal does.
#include "platform.hpp"
#include "return_address.hpp"

#include <cstdint>

#if defined(__wasm__)
#define PAGE_IMPORT(name) __attribute__((import_module("page"), import_name(name)))
#else
#define PAGE_IMPORT(name)
#endif

extern "C" {
// The byte offset in the module of the call two frames out from the
// function calling this import (platform::return_address()): where the
// function that called that one returns to (web/src/program.js).
PAGE_IMPORT("return_address") std::uint32_t page_return_address();
}

namespace console::platform {

std::uintptr_t code_offset(const void* address) { return reinterpret_cast<std::uintptr_t>(address); }

std::string_view text_line_end() { return "\n"; }

#if defined(__wasm__)
const void* return_address() {
    const auto position = static_cast<std::uintptr_t>(page_return_address());
    return reinterpret_cast<const void*>(position); // NOLINT(performance-no-int-to-ptr)
}
#endif

} // namespace console::platform
