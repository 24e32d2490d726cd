// What the fuzz targets share: the input read as a screen size and a
// stream of key bytes with pauses, a terminal over it, and the check that
// nothing typed ever reaches the terminal as a command.
#pragma once

#include "escape_sequences.hpp"
#include "platform/platform.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace fuzzing {

// The first byte gives the width (1..132), the second the height (1..60).
// In the rest, 0xFF 0x00 is a pause and 0xFF 0xFF a 0xFF byte.
struct FuzzInput {
    FuzzInput(const std::uint8_t* data, std::size_t size) {
        if (size >= 2) {
            width = 1 + data[0] % 132;
            height = 1 + data[1] % 60;
            keys = {data + 2, size - 2};
        }
    }
    int width = 80;
    int height = 25;
    std::basic_string_view<std::uint8_t> keys;
};

// Aborts (a finding) when the output holds anything but text, CR, LF, BS,
// and the CSI sequences the screen itself sends.
inline void check_output(std::string_view bytes) {
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        const auto b = static_cast<std::uint8_t>(bytes[k]);
        if (b == 0x1B) {
            if (k + 1 >= bytes.size() || bytes[k + 1] != '[') {
                std::abort();
            }
            k += 2;
            while (k < bytes.size() && ((bytes[k] >= '0' && bytes[k] <= '9') || bytes[k] == ';')) {
                ++k;
            }
            if (k >= bytes.size() || console::sequences::screen_final_bytes.find(bytes[k]) == std::string_view::npos) {
                std::abort();
            }
        } else if ((b < 0x20 && b != '\r' && b != '\n' && b != '\b') || b == 0x7F) {
            std::abort();
        }
    }
}

class FuzzTerminal final : public console::Terminal {
public:
    explicit FuzzTerminal(const FuzzInput& input) : keys_(input.keys) {}

    void write(std::string_view bytes) override { check_output(bytes); }

    Input read(int timeout_ms) override {
        while (at_ < keys_.size()) {
            const std::uint8_t b = keys_[at_++];
            if (b != 0xFF || at_ >= keys_.size()) {
                return {ReadStatus::Byte, b};
            }
            const std::uint8_t next = keys_[at_++];
            if (next == 0xFF) {
                return {ReadStatus::Byte, 0xFF};
            }
            if (timeout_ms >= 0) {
                return {ReadStatus::Timeout, 0};
            }
        }
        return {ReadStatus::End, 0};
    }

private:
    std::basic_string_view<std::uint8_t> keys_;
    std::size_t at_ = 0;
};

} // namespace fuzzing
