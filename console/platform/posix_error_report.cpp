// A run-time error's report on POSIX systems: code addresses as addresses
// in the program file, lines ended as text files are.
#include "platform.hpp"

#include <cstddef>
#include <cstdint>

#if defined(__APPLE__)
#include <dlfcn.h>
#else
#include <link.h>
#endif

namespace console::platform {
namespace {

#if defined(__APPLE__)
// Addresses are given from the start of the program's Mach-O image.
std::uintptr_t image_base() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&image_base), &info) != 0) {
        return reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    }
    return 0;
}
#else
// The load bias of the program: its code address less this is the address
// in the program file (the base of a position-independent executable, 0
// for one linked at a fixed address, static ones included).
std::uintptr_t image_base() {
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
    return bias;
}
#endif

} // namespace

std::uintptr_t code_offset(const void* address) { return reinterpret_cast<std::uintptr_t>(address) - image_base(); }

std::string_view text_line_end() { return "\n"; }

} // namespace console::platform
