// What a terminal told of itself in answer to the start's questions
// (sequences::terminal_queries), read from the bytes that came from its
// keyboard. Pure: no terminal is needed to test it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// What the terminal told of itself at start.
struct TerminalAnswers {
    bool fenced = false;            // its primary device attributes came
    int type = -1;                  // the first number of its secondary ones
    std::string_view cursor_colour; // as it answered OSC 12, in the bytes read
};

// A colour as terminals answer it ("rgb:cccc/cccc/cccc", "#rrggbb"), fit
// to be sent back as it is.
bool plain_colour(std::string_view colour);

// The answers found anywhere in the bytes, among keys typed ahead.
TerminalAnswers find_answers(std::string_view bytes);

// Takes the terminal's answers out of the keyboard's bytes, as they come.
//
// While the answers are owed (from the questions until the primary device
// attributes, which come last, or a deadline for a terminal that answers
// nothing), a sequence that may be the start of an answer is held, however
// long the pause inside it, until it is one (dropped, and what it told
// kept) or cannot be one (its bytes are keys). An OSC answer is held only
// as long as a colour can go on: a byte that no colour has there ends it
// unterminated, and is a key. At the deadline, what is held is dropped if
// it was surely an answer ("ESC [ ?", "ESC [ >", "ESC ] 1"), else given as
// keys.
//
// While the answers are owed, the 8-bit forms of CSI, OSC and ST (0x9B,
// 0x9D, 0x9C), which no UTF-8 character starts with, are read as their
// 7-bit forms; what is no answer after all is given as it was typed.
class AnswerFilter {
public:
    // The questions have gone out: answers are owed until the fence or
    // the deadline (milliseconds on the caller's clock).
    void owe(long long deadline_ms);
    [[nodiscard]] bool owed() const { return owed_; }
    [[nodiscard]] long long deadline() const { return deadline_ms_; }
    // Bytes held for a possible answer.
    [[nodiscard]] bool holding() const { return held_size_ > 0; }

    // One byte from the keyboard; the bytes that are keys are appended.
    void feed(std::uint8_t byte, long long now_ms, std::string& keys);
    // No more bytes came until now: past the deadline, nothing is owed any
    // more and what is held is resolved.
    void expire(long long now_ms, std::string& keys);

    // What the terminal has told so far, and whether it told anything new
    // since the last call.
    [[nodiscard]] bool fenced() const { return fenced_; }
    [[nodiscard]] int type() const { return type_; }
    [[nodiscard]] std::string_view cursor_colour() const { return {colour_.data(), colour_size_}; }
    bool take_news();

private:
    // Holds the bytes (in their 7-bit form) of the byte typed.
    void hold(std::string_view bytes, char typed);
    // The bytes as typed are keys after all.
    void release(std::string& keys);
    void drop();
    void finish(); // a whole answer is held
    void start(std::uint8_t byte, std::string& keys);
    // The held OSC can go on with this byte as part of a colour.
    [[nodiscard]] bool colour_goes_on(std::uint8_t byte) const;

    bool owed_ = false;
    long long deadline_ms_ = 0;
    bool fenced_ = false;
    int type_ = -1;
    std::array<char, 48> colour_{};
    std::size_t colour_size_ = 0;
    bool news_ = false;
    int utf8_left_ = 0; // continuation bytes still to come

    std::array<char, 80> held_{};
    std::size_t held_size_ = 0;
    std::array<char, 80> typed_{};
    std::size_t typed_size_ = 0;
};

} // namespace console
