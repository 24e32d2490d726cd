// The console on a POSIX terminal: termios raw mode, the window size, and
// handing the terminal back on every way out, signals included.
#pragma once

#include "platform.hpp"
#include "posix_io.hpp"
#include "terminal_answers.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <termios.h>

namespace console {

class PosixTerminal final : public Terminal {
public:
    // Opens the console (standard output if it is a terminal, else the
    // process's terminal device), reads its size and mode, and switches it
    // to raw mode. Keys come from standard input: a terminal is read as a
    // keyboard, anything else as a stream of lines.
    static PosixTerminal* open(platform::OpenError& error);

    void write(std::string_view bytes) override;
    Input read(int timeout_ms) override;
    bool take_repaint_due() override;
    [[nodiscard]] std::optional<Size> current_size() const override;
    void return_unread(std::string_view bytes) override;
    // SGR 0 and the terminal's own cursor colour.
    [[nodiscard]] std::string_view colours_reset() const override;

    [[nodiscard]] Size size() const { return size_; }

    // Restores the terminal modes found at start, once the answers still
    // owed have come (or their time is up); keys typed for the shell meanwhile
    // are given back where the system allows. Idempotent.
    static void restore_modes();

private:
    PosixTerminal(int out_fd, Size size) : out_fd_(out_fd), size_(size) {}

    // The bytes read, through the answer filter: the keys in keys_.
    void take_bytes(std::size_t count, std::string& keys);
    // The keys not read yet, and those that come while the answers still
    // owed are awaited.
    void take_owed_answers(std::string& shell_keys);

    int out_fd_;
    Size size_;
    std::array<std::uint8_t, 512> pending_{};
    AnswerFilter answers_;
    std::string keys_;
    std::size_t keys_at_ = 0;
    // A repaint was asked for: the keys ready are read before the next.
    bool keys_before_repaint_ = false;
};

namespace posix {

// Raw mode from a terminal's mode: bytes as typed, one at a time, no
// echo, Ctrl+C still interrupting. Async-signal-safe.
termios raw_mode(termios mode);

} // namespace posix

} // namespace console
