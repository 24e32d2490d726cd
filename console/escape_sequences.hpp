// The escape sequences of the console, defined once: the screen writes
// them (screen.cpp), the cell path carries them out where the console has
// none of its own (platform/sequence_interpreter.cpp), the fuzz targets
// check that the screen sends nothing else, and the terminals add the
// cursor's colour (platform/posix_terminal.cpp, platform/web_terminal.cpp).
#pragma once

#include <array>
#include <cstdint>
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
// drawn black while the program has the terminal (OSC 12), and SGR 0 with
// the terminal's own cursor colour (OSC 112) when it is handed back. BEL
// ends both, as the Linux console wants; terminals that know neither
// ignore them.
inline constexpr std::string_view cursor_colour_black = "\x1b]12;#000000\x07";
inline constexpr std::string_view colours_and_cursor_reset = "\x1b[0m\x1b]112\x07";

// The final bytes of CSI sequences that take numbers: the cursor's
// position, its moves up, down, right and left, and the colours.
inline constexpr char cursor_position = 'H';
inline constexpr char cursor_up = 'A';
inline constexpr char cursor_down = 'B';
inline constexpr char cursor_right = 'C';
inline constexpr char cursor_left = 'D';
inline constexpr char graphic_rendition = 'm';

// Every final byte the screen sends: the ones above and the erases'.
inline constexpr std::string_view screen_final_bytes = "HABCDJKm";

} // namespace console::sequences
