// Code page 437: the character set of the text console these programs
// were made for. Bytes are shown as their code page 437 characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace console {

// Appends the UTF-8 form of the character that byte b shows as.
void append_glyph(std::string& out, std::uint8_t b);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

// The byte (128..255) whose character is the code point, if there is one.
std::optional<std::uint8_t> byte_for_code_point(char32_t cp);

} // namespace console
