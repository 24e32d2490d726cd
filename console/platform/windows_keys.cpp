// Key events as the bytes a POSIX terminal would send for them.
#include "windows_console.hpp"

#include "cp437.hpp"

namespace console {

std::string key_event_bytes(const KEY_EVENT_RECORD& key) {
    const auto c = static_cast<unsigned>(key.uChar.UnicodeChar);
    // A character typed as Alt and its code on the number pad comes with
    // the release of Alt; every other release repeats what its press gave.
    if (key.bKeyDown == FALSE && (key.wVirtualKeyCode != VK_MENU || c == 0)) {
        return {};
    }
    std::string bytes;
    if (c == 0) {
        switch (key.wVirtualKeyCode) {
        case VK_LEFT:
            bytes = "\x1b[D";
            break;
        case VK_RIGHT:
            bytes = "\x1b[C";
            break;
        case VK_HOME:
            bytes = "\x1b[H";
            break;
        case VK_END:
            bytes = "\x1b[F";
            break;
        case VK_ESCAPE:
            bytes = "\x1b";
            break;
        case VK_BACK:
            bytes = "\b";
            break;
        case VK_RETURN:
            bytes = "\r";
            break;
        default:
            return {}; // Shift, Ctrl, function keys and the like
        }
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        bytes = "\xFF"; // half of a character beyond code page 437: ignored
    } else {
        append_utf8(bytes, c);
    }
    std::string repeated;
    for (WORD k = 0; k < (key.wRepeatCount == 0 ? 1 : key.wRepeatCount); ++k) {
        repeated += bytes;
    }
    return repeated;
}

} // namespace console
