// The keyboard side of the console: the timed read of keys from the
// terminal, which feeds them to the line editor; the whole-number read
// behind the prompts; and the closing pause.
#pragma once

#include "key_decoder.hpp"
#include "line_editor.hpp"
#include "platform/platform.hpp"
#include "screen.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace console {

// How long the input may pause inside an escape sequence before what came
// so far is taken as it stands (a lone Esc, or an ignored key).
inline constexpr int sequence_pause_ms = 50;

class LineInput {
public:
    LineInput(Screen& screen, Terminal& terminal);

    // Reads one edited line into the buffer, echoing on the screen.
    // False when the input has ended; the line is then empty.
    bool edit_line();

    // The next whole number; nullopt when the answer is not one, or when
    // the input ended before one came.
    std::optional<std::int32_t> read_number();

    void wait_for_enter();

    // At the end of the run: what was read from the terminal and not used
    // goes back to it, for whatever reads the terminal next.
    void return_unread();

    // What the last edited line holds, for tests: typed bytes, CR, LF.
    [[nodiscard]] std::string_view line() const;

private:
    std::optional<Key> next_key();

    Screen& screen_;
    Terminal& terminal_;
    KeyDecoder decoder_;
    LineEditor editor_;
    bool input_ended_ = false;
    // The byte looked at after a carriage return that was not its line
    // feed: the first of the next keys, not fed to the decoder until a key
    // is wanted again.
    std::optional<std::uint8_t> looked_at_;

    // The last edited line and its line end, as the number read takes it.
    std::array<std::uint8_t, LineEditor::max_typed + 2> buffer_{};
    std::size_t read_position_ = 0;
    std::size_t fill_ = 0;
};

} // namespace console
