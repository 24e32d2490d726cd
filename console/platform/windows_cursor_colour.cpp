// The cursor's colour on the virtual-terminal path: asked of the console at
// the start, drawn black while the program has the console, and given back
// at every way out.
#include "windows_state.hpp"

#include "escape_sequences.hpp"
#include "terminal_answers.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace console::windows {
namespace {

// How long the start waits for a console that does not answer.
constexpr ULONGLONG ask_budget_ms = 100;

// The cursor's colour asked, then the primary device attributes, which
// every console with virtual-terminal processing answers, after the
// answer to the other: the fence.
constexpr std::u16string_view queries = u"\x1b]12;?\x07\x1b[c";

// Made at the start, before anything can fail: the hand-back from a
// handler allocates nothing.
std::string reset_bytes(sequences::colours_reset);
std::array<char16_t, 128> reset_from_signal_characters{};
std::size_t reset_from_signal_length = 0;
bool cursor_set = false;

void make_reset_from_signal_text() {
    const std::u16string text = utf16(std::string(sequences::cancel) + reset_bytes);
    reset_from_signal_length = std::min(text.size(), reset_from_signal_characters.size());
    std::copy_n(text.begin(), reset_from_signal_length, reset_from_signal_characters.begin());
}

} // namespace

void start_cursor_colour() {
    reset_bytes = sequences::colours_reset;
    cursor_set = false;
    make_reset_from_signal_text();
}

std::string ask_cursor_colour() {
    std::string got;
    write_console_text(queries);
    const ULONGLONG deadline = api->milliseconds() + ask_budget_ms;
    TerminalAnswers answers;
    while (!answers.fenced) {
        const ULONGLONG now = api->milliseconds();
        INPUT_RECORD record{};
        DWORD count = 0;
        if (now >= deadline || api->wait_for_input(in_handle, static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0 ||
            !api->read_input(in_handle, record, count)) {
            break;
        }
        if (count == 1 && record.EventType == KEY_EVENT) {
            got += key_event_bytes(record.Event.KeyEvent);
            answers = find_answers(got);
        }
    }
    // Black only where the console told its own colour, which it then gets
    // back before OSC 112 (that consoles before 2025 ignore): one that does
    // not answer would keep a black cursor after the program, unseen on a
    // dark background.
    if (!answers.cursor_colour.empty()) {
        reset_bytes.assign(sequences::colours_reset)
            .append(sequences::cursor_colour_start)
            .append(answers.cursor_colour)
            .append(sequences::osc_end)
            .append(sequences::cursor_colour_reset);
        cursor_set = true;
        make_reset_from_signal_text();
    }
    return got;
}

std::string_view cursor_colour_black() { return cursor_set ? sequences::cursor_colour_black : std::string_view{}; }

std::string_view colours_reset_bytes() { return reset_bytes; }

std::u16string_view reset_from_signal_text() { return {reset_from_signal_characters.data(), reset_from_signal_length}; }

} // namespace console::windows
