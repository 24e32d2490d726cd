// A terminal for tests of the console services: keys come from a script,
// and what is written goes to a real terminal emulator.
#pragma once

#include "platform/platform.hpp"
#include "vterm_screen.hpp"

#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

class ScriptedTerminal final : public console::Terminal {
public:
    // `erases` says whether this terminal is known to erase in the current
    // colours (as a Windows console is).
    explicit ScriptedTerminal(VtermScreen& screen, bool erases = false) : screen_(screen), erases_(erases) {}

    [[nodiscard]] bool erases_in_current_colours() const override { return erases_; }

    // Queues bytes as typed; '\x80'.. are raw bytes. A pause in the input
    // (longer than any sequence timeout) is queued with pause().
    void type(std::string_view bytes) {
        for (const char c : bytes) {
            script_.emplace_back(static_cast<unsigned char>(c));
        }
    }
    void pause() { script_.emplace_back(std::nullopt); }

    void write(std::string_view bytes) override {
        screen_.feed(bytes);
        output_ += bytes;
        ++writes_;
    }

    Input read(int timeout_ms) override {
        while (!script_.empty()) {
            const auto next = script_.front();
            script_.pop_front();
            if (next) {
                return {ReadStatus::Byte, static_cast<std::uint8_t>(*next)};
            }
            if (timeout_ms >= 0) {
                return {ReadStatus::Timeout, 0};
            }
        }
        return {ReadStatus::End, 0};
    }

    void return_unread(std::string_view bytes) override { returned_ += bytes; }

    [[nodiscard]] const std::string& output() const { return output_; }
    // What the program gave back unread at its end.
    [[nodiscard]] const std::string& returned() const { return returned_; }
    [[nodiscard]] int writes() const { return writes_; }

private:
    VtermScreen& screen_;
    bool erases_;
    std::deque<std::optional<int>> script_;
    std::string output_;
    std::string returned_;
    int writes_ = 0;
};

} // namespace testing_support
