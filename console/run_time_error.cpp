#include "run_time_error.hpp"

#include <cstdint>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
extern "C" IMAGE_DOS_HEADER __ImageBase; // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#elif defined(__APPLE__)
#include <dlfcn.h>
#elif !defined(__wasm__)
#include <link.h>
#endif

namespace console {
namespace {

// Where the program's own image was loaded: code addresses are reported
// relative to it, so that they match the program file.
#if defined(_WIN32)
const void* image_base() { return &__ImageBase; }
#elif defined(__wasm__)
// Code addresses are byte offsets in the module, as the browser's own
// stack traces show them ("wasm-function[N]:0x..."): nothing to subtract.
const void* image_base() { return nullptr; }
#elif defined(__APPLE__)
// Addresses are given from the start of the program's Mach-O image.
const void* image_base() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&image_base), &info) != 0) {
        return info.dli_fbase;
    }
    return nullptr;
}
#else
// The load bias of the program: its code address less this is the address
// in the program file (the base of a position-independent executable, 0
// for one linked at a fixed address, static ones included).
const void* image_base() {
    static const std::uintptr_t bias = [] {
        std::uintptr_t first = 0;
        // The first object reported is the program itself.
        ::dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t /*size*/, void* data) {
                *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
                return 1;
            },
            &first);
        return first;
    }();
    return reinterpret_cast<const void*>(bias); // NOLINT(performance-no-int-to-ptr)
}
#endif

std::uint32_t program_offset(const void* address) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                      reinterpret_cast<std::uintptr_t>(image_base()));
}

// Eight uppercase hexadecimal digits, with leading zeros.
void append_address(std::string& out, const void* address) {
    const std::uint32_t offset = program_offset(address);
    for (int shift = 28; shift >= 0; shift -= 4) {
        out += "0123456789ABCDEF"[(offset >> static_cast<unsigned>(shift)) & 0xFU];
    }
}

} // namespace

std::string run_time_error_lines(int code, const void* at, const void* returned_to) {
#ifdef _WIN32
    const std::string_view line_end = "\r\n"; // as every text for Windows ends its lines
#else
    const std::string_view line_end = "\n";
#endif
    std::string text = "Runtime error " + std::to_string(code) + " at 0x";
    append_address(text, at);
    text += line_end;
    text += "  0x";
    append_address(text, at);
    text += line_end;
    text += "  0x";
    append_address(text, returned_to != nullptr ? returned_to : at);
    text += line_end;
    text += line_end;
    return text;
}

} // namespace console
