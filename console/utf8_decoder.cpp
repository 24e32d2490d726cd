#include "utf8_decoder.hpp"

namespace console {

Utf8Decoder::Result Utf8Decoder::take(std::uint8_t byte) {
    if (left_ > 0) {
        if ((byte & 0xC0U) != 0x80U) {
            left_ = 0;
            return Result::Cut;
        }
        code_point_ = (code_point_ << 6U) | (byte & 0x3FU);
        if (--left_ > 0) {
            return Result::Pending;
        }
        const bool valid =
            code_point_ >= minimum_ && code_point_ <= 0x10FFFF && (code_point_ < 0xD800 || code_point_ > 0xDFFF);
        return valid ? Result::Character : Result::Invalid;
    }
    if (byte < 0x80) {
        code_point_ = byte;
        return Result::Character;
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
        code_point_ = byte & 0x1FU;
        left_ = 1;
        minimum_ = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        code_point_ = byte & 0x0FU;
        left_ = 2;
        minimum_ = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        code_point_ = byte & 0x07U;
        left_ = 3;
        minimum_ = 0x10000;
    } else {
        return Result::Invalid;
    }
    return Result::Pending;
}

} // namespace console
