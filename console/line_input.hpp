// The keyboard side of the console: the line editor, the whole-number
// read behind the prompts, and the closing pause.
#pragma once

#include "key_decoder.hpp"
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

// A cell of the screen; rows above the top (scrolled off) are below 1.
struct CellPosition {
    int col;
    long row;
    friend bool operator==(const CellPosition&, const CellPosition&) = default;
};

// Where the character at `position` of an answer stands, when the answer
// starts at `start` on a screen `width` columns wide: it runs on over the
// end of each row into the next, as the screen places it.
CellPosition answer_cell(CellPosition start, int width, std::size_t position);

class LineInput {
public:
    static constexpr std::size_t max_typed = 254;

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
    [[nodiscard]] CellPosition cell_of(std::size_t position) const;
    void place_cursor();
    void type_byte(std::uint8_t byte);
    void erase_last();
    void erase_to_start();
    void move_to(std::size_t position);
    bool edit_key(const Key& key);
    void key_left();
    void key_right();
    void key_home();
    void key_end();
    void key_backspace();
    void key_erase_line();
    void key_enter();

    Screen& screen_;
    Terminal& terminal_;
    KeyDecoder decoder_;
    bool input_ended_ = false;
    // The byte looked at after a carriage return that was not its line
    // feed: the first of the next keys, not fed to the decoder until a key
    // is wanted again.
    std::optional<std::uint8_t> looked_at_;

    std::array<std::uint8_t, max_typed + 2> buffer_{};
    std::size_t read_position_ = 0;
    std::size_t fill_ = 0;

    // The line being edited, and where on the screen it started.
    std::size_t position_ = 0;
    std::size_t length_ = 0;
    CellPosition start_{1, 1};
    std::uint64_t scrolls_at_start_ = 0;
};

} // namespace console
