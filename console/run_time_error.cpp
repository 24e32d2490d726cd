#include "run_time_error.hpp"

namespace console {
namespace {

void append_address(std::string& out, std::uintptr_t address) {
    const auto offset = static_cast<std::uint32_t>(address);
    for (int shift = 28; shift >= 0; shift -= 4) {
        out += "0123456789ABCDEF"[(offset >> static_cast<unsigned>(shift)) & 0xFU];
    }
}

} // namespace

std::string run_time_error_lines(int code, std::uintptr_t at, std::uintptr_t returned_to, std::string_view line_end) {
    std::string text = "Runtime error " + std::to_string(code) + " at 0x";
    append_address(text, at);
    text += line_end;
    text += "  0x";
    append_address(text, at);
    text += line_end;
    text += "  0x";
    append_address(text, returned_to);
    text += line_end;
    text += line_end;
    return text;
}

} // namespace console
