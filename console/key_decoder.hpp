// Turns the bytes a terminal sends into key presses.
//
// Plain bytes are keys of their own; escape sequences are parsed the
// generic way (CSI: parameters 0x30-0x3F, intermediates 0x20-0x2F, one
// final 0x40-0x7E; SS3: parameters, then one final byte), so that every
// complete sequence is one key and none of its bytes reaches the line.
// Left, Right, Home and End are recognised in their CSI, SS3 and
// "ESC [ n ~" forms, with or without modifiers; every other sequence is
// an ignored special key. A lone Esc is only known by a pause, which the
// caller reports with expire().
//
// Enter arrives as a carriage return, or as a line feed where the
// terminal's line discipline translated it (keys typed ahead, before raw
// mode) or where the keys are a stream of lines; a line feed that comes
// together with the carriage return before it (no pause between them)
// counts once. Both come out as Enter.
//
// The editing keys come out as what they do: Backspace (8), Delete (127)
// and Ctrl+S as Backspace; a lone Esc and Ctrl+Y as EraseLine. Ctrl+Z is
// ignored (never taken as the end of input). Every other byte is a key of
// its own, control bytes too.
//
// The terminal's answers to what the program asked it at start (device
// attributes, "ESC [ ? ... c" and "ESC [ > ... c", and OSC strings,
// "ESC ] ... BEL" or "ESC ] ... ESC \\") are no keys: they are dropped,
// also when they come late. An OSC cut short by a pause is an ignored key
// (Alt+] typed alone).
//
// A UTF-8 character is one key: its code page 437 byte where it has one
// (128..255), else an ignored special key. Invalid UTF-8 is ignored.
#pragma once

#include "utf8_decoder.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace console {

struct Key {
    enum class Kind : std::uint8_t { Byte, Left, Right, Home, End, Enter, Backspace, EraseLine, Ignored };
    Kind kind = Kind::Ignored;
    std::uint8_t byte = 0; // for Kind::Byte

    friend bool operator==(const Key&, const Key&) = default;
};

class KeyDecoder {
public:
    void feed(std::uint8_t byte);
    // The input paused (or ended) in the middle of a sequence: resolve it.
    // A line feed after a pause is a key of its own.
    void expire();
    // True while a sequence is open and more bytes would complete it.
    [[nodiscard]] bool partial() const { return state_ != State::Ground; }
    // True after a carriage return, until a pause or the next byte: a line
    // feed now would be its pair.
    [[nodiscard]] bool pairs_line_feed() const { return after_carriage_return_; }
    std::optional<Key> next();

private:
    enum class State : std::uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        Csi,
        CsiLinuxFunction,
        Ss3,
        Osc,
        OscEscape,
        Utf8
    };

    void ground(std::uint8_t byte);
    void csi(std::uint8_t byte);
    void ss3(std::uint8_t byte);
    void osc(std::uint8_t byte);
    void utf8(std::uint8_t byte);
    void finish_sequence(std::uint8_t final_byte);
    void abort_sequence(std::uint8_t byte);
    void push(Key key);
    void push_kind(Key::Kind kind) { push({kind, 0}); }
    void push_byte(std::uint8_t byte);
    void start_sequence(State state);

    bool after_carriage_return_ = false;
    State state_ = State::Ground;

    // The open escape sequence.
    int first_parameter_ = 0;
    bool in_first_parameter_ = true;
    bool has_parameter_bytes_ = false;
    bool private_or_intermediate_ = false;
    bool answer_leader_ = false; // '?' or '>' first, as in a device attributes answer

    // The open UTF-8 character.
    Utf8Decoder utf8_;

    // Decoded keys not yet taken: a byte yields at most two.
    std::array<Key, 4> queue_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

} // namespace console
