/*
 * Decodes one byte at a time as a state machine: feed() passes the byte to the handler of the open
 * state, and finished keys go into a small ring that next() empties. CSI and SS3 sequences close
 * through finish_sequence(), which picks the key, or through abort_sequence(), which queues an
 * ignored key and reads the byte again from the ground state. Typed bytes and mapped UTF-8
 * characters both pass through push_byte(), where the editing keys are told apart. Since a pause
 * is no byte, the caller has to report it with expire(), or an open sequence would swallow the
 * next key.
 */
#include "key_decoder.hpp"

#include "cp437.hpp"

namespace console {
namespace {

constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t ctrl_s = 19;
constexpr std::uint8_t ctrl_y = 25;
constexpr std::uint8_t ctrl_z = 26;

// The three ranges do not overlap and together cover 0x20 to 0x7E; control bytes, 0x7F and
// everything from 0x80 up fit none of them and so break a sequence off.
bool is_parameter(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

} // namespace

void KeyDecoder::push(Key key) {
    if (count_ == queue_.size()) {
        return; // the caller takes the keys after every byte; never reached
    }
    // The ring wraps: with head_ 3 and count_ 2 the key goes into slot (3 + 2) % 4 = 1.
    queue_[(head_ + count_) % queue_.size()] = key;
    ++count_;
}

// A byte typed as itself, or the editing key it stands for.
void KeyDecoder::push_byte(std::uint8_t byte) {
    switch (byte) {
    case '\r':
        push_kind(Key::Kind::Enter);
        break;
    case 8:
    case 127:
    case ctrl_s:
        push_kind(Key::Kind::Backspace);
        break;
    case esc:
    case ctrl_y:
        push_kind(Key::Kind::EraseLine);
        break;
    case ctrl_z:
        // A default Key has the kind Ignored.
        push({});
        break;
    default:
        push({Key::Kind::Byte, byte});
        break;
    }
}

std::optional<Key> KeyDecoder::next() {
    if (count_ == 0) {
        return std::nullopt;
    }
    const Key key = queue_[head_];
    head_ = (head_ + 1) % queue_.size();
    --count_;
    return key;
}

// Clears what the last CSI or SS3 sequence left behind; the other states read none of these
// fields, so they are entered by setting state_ alone.
void KeyDecoder::start_sequence(State state) {
    state_ = state;
    first_parameter_ = 0;
    in_first_parameter_ = true;
    has_parameter_bytes_ = false;
    private_or_intermediate_ = false;
    answer_leader_ = false;
}

void KeyDecoder::feed(std::uint8_t byte) {
    switch (state_) {
    case State::Ground:
        ground(byte);
        break;
    case State::Escape:
        if (byte == '[') {
            start_sequence(State::Csi);
        } else if (byte == 'O') {
            start_sequence(State::Ss3);
        } else if (byte == ']') {
            state_ = State::Osc;
        } else if (byte == esc) {
            // The state stays Escape, so the second Esc can still open a sequence: ESC ESC [ C
            // gives EraseLine, then Right.
            push_byte(esc); // Esc pressed twice: the first is a lone Esc
        } else if (is_intermediate(byte)) {
            state_ = State::EscapeIntermediate;
        } else if (byte >= 0x30 && byte <= 0x7E) {
            state_ = State::Ground; // a two-byte sequence, such as Alt with a key
            push({});
        } else {
            // Ground has to be set before ground() runs, as that may open a new state itself. ESC
            // followed by a carriage return gives two keys, EraseLine and Enter.
            state_ = State::Ground;
            push_byte(esc);
            ground(byte);
        }
        break;
    case State::EscapeIntermediate:
        if (is_intermediate(byte)) {
            break;
        }
        if (byte >= 0x30 && byte <= 0x7E) {
            state_ = State::Ground;
            push({});
        } else {
            abort_sequence(byte);
        }
        break;
    case State::Csi:
        csi(byte);
        break;
    case State::CsiLinuxFunction:
        // The Linux console sends F1..F5 as ESC [ [ A .. ESC [ [ E.
        if (is_final(byte)) {
            state_ = State::Ground;
            push({});
        } else {
            abort_sequence(byte);
        }
        break;
    case State::Ss3:
        ss3(byte);
        break;
    case State::Osc:
    case State::OscEscape:
        osc(byte);
        break;
    case State::Utf8:
        utf8(byte);
        break;
    }
}

void KeyDecoder::ground(std::uint8_t byte) {
    // Read before the flag is cleared, because the pairing lasts for one byte only: CR LF LF gives
    // two Enters, not one or three.
    const bool swallow_line_feed = after_carriage_return_ && byte == '\n';
    after_carriage_return_ = false;
    if (byte == esc) {
        state_ = State::Escape;
    } else if (byte == '\r') {
        after_carriage_return_ = true;
        push_byte('\r');
    } else if (byte == '\n') {
        if (!swallow_line_feed) {
            push_byte('\r');
        }
    } else if (byte < 0x80) {
        push_byte(byte);
    } else if (utf8_.take(byte) == Utf8Decoder::Result::Pending) {
        state_ = State::Utf8;
    } else {
        push({}); // a byte that cannot start a UTF-8 character
    }
}

void KeyDecoder::csi(std::uint8_t byte) {
    if (is_parameter(byte)) {
        if (byte >= '0' && byte <= '9') {
            // The bound keeps the number at 99999 or less, so the int cannot overflow however many
            // digits come; a number cut off this way still matches none of the values tested for
            // '~'.
            if (in_first_parameter_ && first_parameter_ < 10000) {
                first_parameter_ = first_parameter_ * 10 + (byte - '0');
            }
        } else if (byte == ';' || byte == ':') {
            // Later parameters, such as modifiers, are passed over: ESC [ 1 ; 5 C is still Right.
            in_first_parameter_ = false;
        } else {
            private_or_intermediate_ = true; // '<', '=', '>', '?': private forms
            // Must run before has_parameter_bytes_ is set below, since only a '?' or '>' in first
            // place marks an answer.
            answer_leader_ = answer_leader_ || (!has_parameter_bytes_ && (byte == '?' || byte == '>'));
        }
        has_parameter_bytes_ = true;
    } else if (is_intermediate(byte)) {
        private_or_intermediate_ = true;
        has_parameter_bytes_ = true;
    } else if (byte == '[' && !has_parameter_bytes_) {
        // '[' is also in the range of final bytes, so it is tested first; after a parameter it
        // ends the sequence like any other final byte.
        state_ = State::CsiLinuxFunction;
    } else if (is_final(byte)) {
        finish_sequence(byte);
    } else {
        abort_sequence(byte);
    }
}

void KeyDecoder::ss3(std::uint8_t byte) {
    if (is_parameter(byte)) {
        has_parameter_bytes_ = true;
        if (byte < '0' || byte > ';') {
            private_or_intermediate_ = true;
        }
    } else if (is_final(byte)) {
        // SS3 digits are skipped, not added up, so ESC O 5 C is Right, while a final '~' finds no
        // number and stays Ignored.
        first_parameter_ = 0;
        finish_sequence(byte);
    } else {
        abort_sequence(byte);
    }
}

// An OSC string ends with BEL or ST (ESC \\) and is dropped; CAN and SUB
// cancel it. An ESC followed by anything else ends it unterminated and
// starts a sequence of its own.
void KeyDecoder::osc(std::uint8_t byte) {
    constexpr std::uint8_t bel = 0x07;
    constexpr std::uint8_t can = 0x18;
    constexpr std::uint8_t sub = 0x1A;
    if (state_ == State::OscEscape) {
        // The ESC has already been taken, so the byte is read as the one following it: an OSC cut
        // off by ESC [ C is dropped without a key and Right comes out.
        state_ = State::Escape;
        if (byte != '\\') {
            feed(byte);
            return;
        }
        state_ = State::Ground;
    } else if (byte == bel || byte == can || byte == sub) {
        state_ = State::Ground;
    } else if (byte == esc) {
        state_ = State::OscEscape;
    }
}

void KeyDecoder::finish_sequence(std::uint8_t final_byte) {
    state_ = State::Ground;
    if (answer_leader_ && final_byte == 'c') {
        return; // the terminal's device attributes
    }
    Key key{};
    // A private marker or an intermediate byte gives the sequence another meaning, so ESC [ ? C
    // stays Ignored.
    if (!private_or_intermediate_) {
        switch (final_byte) {
        case 'C':
            key.kind = Key::Kind::Right;
            break;
        case 'D':
            key.kind = Key::Kind::Left;
            break;
        case 'H':
            key.kind = Key::Kind::Home;
            break;
        case 'F':
            key.kind = Key::Kind::End;
            break;
        case '~':
            if (first_parameter_ == 1 || first_parameter_ == 7) {
                key.kind = Key::Kind::Home;
            } else if (first_parameter_ == 4 || first_parameter_ == 8) {
                key.kind = Key::Kind::End;
            }
            break;
        default:
            break;
        }
    }
    push(key);
}

// A byte that cannot belong to the open sequence ends it as an ignored
// key; the byte itself then counts as typed.
void KeyDecoder::abort_sequence(std::uint8_t byte) {
    // Set first, because ground() may open the next sequence with this very byte.
    state_ = State::Ground;
    push({});
    ground(byte);
}

void KeyDecoder::utf8(std::uint8_t byte) {
    switch (utf8_.take(byte)) {
    case Utf8Decoder::Result::Pending:
        return;
    case Utf8Decoder::Result::Cut:
        // Cut means the byte is not part of the character, so it is read again as a key of its
        // own; Invalid below uses it up.
        abort_sequence(byte);
        return;
    case Utf8Decoder::Result::Character:
        state_ = State::Ground;
        if (const auto mapped = byte_for_code_point(utf8_.code_point())) {
            // Mapped bytes are 128 or higher, so none is mistaken for an editing key.
            push_byte(*mapped);
        } else {
            push({});
        }
        return;
    case Utf8Decoder::Result::Invalid:
        state_ = State::Ground;
        push({});
        return;
    }
}

void KeyDecoder::expire() {
    after_carriage_return_ = false;
    if (state_ == State::Escape) {
        push_byte(esc);
    } else if (state_ != State::Ground) {
        push({});
    }
    state_ = State::Ground;
    // Drops a half-read character, so that the next byte starts afresh.
    utf8_.reset();
}

} // namespace console
