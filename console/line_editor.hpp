// The line editor: fed one key at a time, it keeps the line typed so far,
// echoes it on the screen, and answers whether the line is done.
#pragma once

#include "key_decoder.hpp"
#include "screen.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace console {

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

class LineEditor {
public:
    static constexpr std::size_t max_typed = 254;

    enum class Step : std::uint8_t { More, Done };

    explicit LineEditor(Screen& screen);

    // A new, empty line, its first character at `start`, when the screen
    // has scrolled `scrolls` rows so far (Screen::scrolls()).
    void begin(CellPosition start, std::uint64_t scrolls);

    // One key: Done when it ended the line (Enter), the cursor then at the
    // start of the row below it. A line that is done takes no more keys
    // until the next begin.
    Step feed(Key key);

    // The line typed so far, without a line end.
    [[nodiscard]] std::string_view line() const;

private:
    [[nodiscard]] CellPosition cell_of(std::size_t position) const;
    void place_cursor();
    void type_byte(std::uint8_t byte);
    void erase_last();
    void erase_to_start();
    void move_to(std::size_t position);
    void key_left();
    void key_right();
    void key_home();
    void key_end();
    void key_backspace();
    void key_erase_line();
    void key_enter();

    Screen& screen_;
    std::array<std::uint8_t, max_typed> typed_{};
    std::size_t position_ = 0;
    std::size_t length_ = 0;
    bool done_ = false;
    // Where on the screen the line started, and the screen's scroll count
    // then: the rows it scrolled since move the line up.
    CellPosition start_{1, 1};
    std::uint64_t scrolls_at_start_ = 0;
};

} // namespace console
