// What the parts of the Windows console share (windows_state.hpp): the
// handles and the modes found, and the text written to the console.
#include "windows_state.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace console::windows {

HANDLE out_handle = INVALID_HANDLE_VALUE;
HANDLE in_handle = INVALID_HANDLE_VALUE;
bool keyboard = false;
DWORD saved_out_mode = 0;
DWORD saved_in_mode = 0;
WORD saved_attribute = 0x07;
volatile LONG handed_back = 1;
bool through_cells = false;
bool processed_output = false;

HANDLE output_mutex = nullptr;

void write_console_text(std::u16string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        if (!api->write_text(out_handle, text, written) || written == 0) {
            return; // the console is gone
        }
        text.remove_prefix(std::min<std::size_t>(written, text.size()));
    }
}

// The screen's UTF-8 in UTF-16. Each output call holds whole characters.
std::u16string utf16(std::string_view bytes) {
    std::u16string text;
    if (bytes.empty()) {
        return text;
    }
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    text.resize(static_cast<std::size_t>(std::max(size, 0)));
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), reinterpret_cast<WCHAR*>(text.data()),
                        size);
    return text;
}

} // namespace console::windows
