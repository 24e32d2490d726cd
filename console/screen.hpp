// The colour text screen: a grid of cells addressed from (1, 1) at the
// top left, with a cursor and a current text attribute kept here.
//
// Each output call places its bytes by the console's rules (see place())
// and sends what that changed to the terminal in one write, so that the
// terminal's own notion of cursor and colours never drifts from ours: its
// deferred autowrap never shows, its scrolling keeps the lost rows in the
// scrollback, and no sequence is sent that would change nothing.
#pragma once

#include "terminal.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

struct Size {
    int width;
    int height;
};

class Screen {
public:
    Screen(Terminal& terminal, Size size);

    // Bits 0-3 foreground, bits 4-6 background, bit 7 bright background.
    [[nodiscard]] std::uint8_t text_attribute() const { return attribute_; }
    void set_background(int colour);
    void set_foreground(int colour);

    void clear_screen();
    void goto_xy(int x, int y);
    [[nodiscard]] int where_x() const { return col_; }
    [[nodiscard]] int where_y() const { return row_; }
    [[nodiscard]] Size size() const { return size_; }

    void write_text(std::string_view text);
    void write_char(std::uint8_t byte);
    void end_line();
    // The text and a line end, in one output call.
    void write_line(std::string_view text);
    void write_number(std::int32_t value);

    // Hands the terminal's colours back to its own defaults (SGR 0), so
    // that text which bypasses the screen shows in them.
    void release_colours();

    // How many output calls the screen has had, for measurements.
    [[nodiscard]] std::uint64_t output_calls() const { return output_calls_; }

private:
    void place(std::uint8_t byte);
    void place_all(std::string_view bytes);
    void scroll_up();
    void move_terminal_cursor(int col, int row);
    void use_attribute();
    void flush();

    Terminal& terminal_;
    Size size_;
    int col_ = 1;
    int row_ = 1;
    std::uint8_t attribute_ = 0x07;

    // What the terminal itself shows, as far as we know it.
    struct TerminalCursor {
        int col = 0;
        int row = 0;
        bool known = false;
        bool pending_wrap = false; // a glyph was just written in the last column
    } shown_;
    std::optional<std::uint8_t> shown_attribute_;

    std::string out_;
    std::uint64_t output_calls_ = 0;
};

} // namespace console
