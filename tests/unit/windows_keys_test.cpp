/*
 * Checks, case by case, which bytes console::key_event_bytes yields for a Windows key event. Each
 * table row pairs a built event with its expected bytes, and the single parameterized test
 * compares the two, so covering another key takes only a new row.
 */
#include "platform/windows_console.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Value-initialization leaves the scan code and control key state at zero, so Ctrl+Z is told by
// its character 26 alone, with no Ctrl flag set.
KEY_EVENT_RECORD key(WORD virtual_key, wchar_t character, WORD repeat = 1, BOOL down = TRUE) {
    KEY_EVENT_RECORD record{};
    record.bKeyDown = down;
    record.wRepeatCount = repeat;
    record.wVirtualKeyCode = virtual_key;
    record.uChar.UnicodeChar = character;
    return record;
}

struct KeyCase {
    const char* what;
    KEY_EVENT_RECORD event;
    // Empty means the event must send nothing.
    std::string bytes;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in KeyCase's namespace;
// otherwise failures print the struct's raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

class WindowsKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(WindowsKeys, BecomeTheBytesATerminalSends) {
    EXPECT_EQ(console::key_event_bytes(GetParam().event), GetParam().bytes) << GetParam().what;
}

// Characters are expected as UTF-8: U+00E9 becomes c3 a9. A lone surrogate has no UTF-8 form and
// gives ff, a byte valid UTF-8 never contains. Releases give nothing, except Alt's when it carries
// a character.
INSTANTIATE_TEST_SUITE_P(
    Events, WindowsKeys,
    ::testing::Values(
        KeyCase{"a digit", key('5', L'5'), "5"}, KeyCase{"Left", key(VK_LEFT, 0), "\x1b[D"},
        KeyCase{"Right", key(VK_RIGHT, 0), "\x1b[C"}, KeyCase{"Home", key(VK_HOME, 0), "\x1b[H"},
        KeyCase{"End", key(VK_END, 0), "\x1b[F"}, KeyCase{"Esc without a character", key(VK_ESCAPE, 0), "\x1b"},
        KeyCase{"Esc with its character", key(VK_ESCAPE, 27), "\x1b"}, KeyCase{"Backspace", key(VK_BACK, 8), "\b"},
        KeyCase{"Enter", key(VK_RETURN, 13), "\r"}, KeyCase{"Enter without a character", key(VK_RETURN, 0), "\r"},
        KeyCase{"Ctrl+Z", key('Z', 26), "\x1a"}, KeyCase{"a character beyond ASCII", key(0, L'\u00E9'), "\xc3\xa9"},
        KeyCase{"a box drawing character", key(0, L'\u2500'), "\xe2\x94\x80"},
        KeyCase{"half of a surrogate pair", key(0, static_cast<wchar_t>(0xD83D)), "\xff"},
        KeyCase{"a repeated key", key('7', L'7', 3), "777"}, KeyCase{"Shift alone", key(VK_SHIFT, 0), ""},
        KeyCase{"a function key", key(VK_F1, 0), ""}, KeyCase{"a key release", key('5', L'5', 1, FALSE), ""},
        KeyCase{"Alt released after its code on the number pad", key(VK_MENU, L'\u00E9', 1, FALSE), "\xc3\xa9"},
        KeyCase{"Alt released alone", key(VK_MENU, 0, 1, FALSE), ""},
        KeyCase{"a number pad digit released under Alt", key(VK_NUMPAD3, 0, 1, FALSE), ""},
        KeyCase{"Alt pressed", key(VK_MENU, 0), ""}));

} // namespace
