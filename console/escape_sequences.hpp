// The escape sequences of the console, defined once: the screen's pen
// writes them (screen_pen.cpp), the cell path carries out those and no others where
// the console has none of its own (platform/sequence_interpreter.cpp, by
// their final bytes below, with the Windows console check's CHA for the
// tests' model of a console), the fuzz targets check that the screen sends
// nothing else, and the terminals add the cursor's colour
// (platform/posix_terminal.cpp, platform/web_terminal.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace console::sequences {

// The console's colour numbers 0..7 (blue in bit 0, green in bit 1, red in
// bit 2) and the ANSI ones (red in bit 0, blue in bit 2) turned into each
// other: the table is its own inverse, so it serves both ways.
inline constexpr std::array<std::uint8_t, 8> colour_bits_swapped = {0, 4, 2, 6, 1, 5, 3, 7};

// SGR parameters for the colours: ANSI colour n is base + n.
inline constexpr int foreground = 30;
inline constexpr int bright_foreground = 90;
inline constexpr int background = 40;
inline constexpr int bright_background = 100;

inline constexpr std::string_view csi = "\x1b[";
inline constexpr std::string_view home_and_erase_display = "\x1b[H\x1b[2J";
inline constexpr std::string_view erase_below = "\x1b[J";
inline constexpr std::string_view erase_line = "\x1b[2K";
inline constexpr std::string_view erase_to_line_end = "\x1b[K";
inline constexpr std::string_view colours_reset = "\x1b[0m";

// What a terminal is given besides the screen's own sequences: the cursor
// drawn black while the program has the terminal (OSC 12), and at the
// hand-back SGR 0 and the terminal's own cursor colour (OSC 112, with an
// empty parameter: mlterm shows no text after a bare "ESC ] 112 BEL" until
// the next ESC). From a signal, CAN first ends any sequence the signal cut
// short. BEL ends the OSCs, as the Linux console wants; terminals that know
// neither ignore them.
inline constexpr std::string_view cursor_colour_black = "\x1b]12;#000000\x07";
inline constexpr std::string_view reset_from_signal = "\x18\x1b[0m\x1b]112;\x07";
inline constexpr std::string_view cancel = reset_from_signal.substr(0, 1);
inline constexpr std::string_view cancel_and_colours_reset = reset_from_signal.substr(0, 5);
inline constexpr std::string_view colours_and_cursor_reset = reset_from_signal.substr(1);
inline constexpr std::string_view cursor_colour_reset = reset_from_signal.substr(5);
static_assert(cancel == "\x18" && cancel_and_colours_reset.substr(1) == colours_reset);

// Asked of a terminal at start, in this order: its secondary device
// attributes (GNU screen answers "ESC [ > 83 ; ... c"), its cursor colour
// (st answers "ESC ] 12 ; rgb:cccc/cccc/cccc BEL", and needs it set back,
// as it ignores OSC 112), and its primary device attributes, which every
// terminal answers, after the answers to the others: the fence.
inline constexpr std::string_view terminal_queries = "\x1b[>c\x1b]12;?\x07\x1b[c";
inline constexpr int screen_terminal_type = 83;
// The start and end of a payload that GNU screen passes on to the terminal
// it runs in (it keeps OSC 12 to itself).
inline constexpr std::string_view passthrough_start = "\x1bP";
inline constexpr std::string_view passthrough_end = "\x1b\\";
// OSC 12 with a colour and its end: a colour the terminal gave back is set
// again between them.
inline constexpr std::string_view cursor_colour_start = cursor_colour_black.substr(0, 5);
inline constexpr std::string_view osc_end = cursor_colour_black.substr(12);
static_assert(cursor_colour_start == "\x1b]12;" && osc_end == "\x07");

// Writes the bytes, with the cursor's colour in front of them when they are
// the first written since the terminal was taken (`first`): one call of
// `write` either way.
template <typename Write>
void write_after_take(bool first, std::string_view cursor_colour, std::string_view bytes, Write write) {
    if (!first) {
        write(bytes);
        return;
    }
    std::string with_colour;
    with_colour.reserve(cursor_colour.size() + bytes.size());
    with_colour += cursor_colour;
    with_colour += bytes;
    write(std::string_view(with_colour));
}

// The final bytes of the CSI sequences: the cursor's position, its moves
// up, down, right and left, the erases (of the display from the cursor, of
// the line) and the colours.
inline constexpr char cursor_position = 'H';
inline constexpr char cursor_up = 'A';
inline constexpr char cursor_down = 'B';
inline constexpr char cursor_right = 'C';
inline constexpr char cursor_left = 'D';
inline constexpr char erase_in_display = 'J';
inline constexpr char erase_in_line = 'K';
inline constexpr char graphic_rendition = 'm';
// Not the screen's: the cursor to a column (CHA), which the check of a
// Windows console's own sequences sends.
inline constexpr char cursor_column = 'G';
static_assert(home_and_erase_display.back() == erase_in_display && erase_below.back() == erase_in_display &&
              erase_line.back() == erase_in_line && erase_to_line_end.back() == erase_in_line &&
              colours_reset.back() == graphic_rendition);

// Every final byte the screen sends: all of the above but CHA.
inline constexpr std::string_view screen_final_bytes = "HABCDJKm";

} // namespace console::sequences
