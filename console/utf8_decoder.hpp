// UTF-8 read a byte at a time, by one rule for the keys typed and for the
// text written to a console of cells: a character is the shortest form of
// a code point up to U+10FFFF that is not a UTF-16 surrogate (RFC 3629), so
// C0, C1 and F5..FF never begin one.
#pragma once

#include <cstdint>

namespace console {

class Utf8Decoder {
public:
    enum class Result : std::uint8_t {
        Character, // code_point() is a whole character (an ASCII byte is one)
        Pending,   // the byte began a character or went on with it
        Invalid,   // the byte, or the character it ended, is not UTF-8
        Cut,       // the byte cannot go on with the open character, which
                   // is dropped as invalid; the byte itself was not taken
    };

    Result take(std::uint8_t byte);
    [[nodiscard]] char32_t code_point() const { return code_point_; }
    void reset() { left_ = 0; }

private:
    char32_t code_point_ = 0;
    char32_t minimum_ = 0;
    int left_ = 0;
};

} // namespace console
