/*
 * Sorts one stream of keyboard bytes into terminal answers and keys, byte by byte. While no answer
 * is owed, AnswerFilter::feed passes bytes straight to keys; while one is, an ESC or 8-bit
 * introducer opens a held sequence that later bytes extend, complete or disprove. What is held is
 * kept twice, in 7-bit form for matching and as typed for giving back. A completed sequence goes
 * through find_answers, and the primary device attributes end the waiting. owe comes first, or
 * everything is a key; when no bytes arrive, the caller has to call expire for the deadline to
 * take effect.
 */
#include "terminal_answers.hpp"

#include "escape_sequences.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>
#include <system_error>

namespace console {

// The accepted characters include no control byte, space or semicolon, so a colour sent back
// inside a sequence does not end it early. The limit of 48 is also the size of AnswerFilter's
// colour_.
bool plain_colour(std::string_view colour) {
    return !colour.empty() && colour.size() <= 48 && std::all_of(colour.begin(), colour.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' || c == '/' ||
               c == '#' || c == '.';
    });
}

TerminalAnswers find_answers(std::string_view bytes) {
    TerminalAnswers found;
    // The search goes on one byte after each ESC, not after the whole answer, so the ESC of a
    // closing ST is tried as a start too, and a broken sequence does not hide the one after it.
    for (std::size_t at = bytes.find('\x1b'); at != std::string_view::npos; at = bytes.find('\x1b', at + 1)) {
        const std::string_view rest = bytes.substr(at);
        if (rest.starts_with("\x1b[?") || rest.starts_with("\x1b[>")) {
            const std::size_t end = rest.find_first_not_of("0123456789;", 3);
            if (end == std::string_view::npos || rest[end] != 'c') {
                continue;
            }
            if (rest[2] == '?') {
                found.fenced = true;
            } else {
                int type = 0;
                const auto [next, error] = std::from_chars(rest.data() + 3, rest.data() + end, type);
                // "ESC [ > 1 ; 10 c" gives 1; a missing or overflowing number gives -1, which
                // finish takes as nothing learned.
                found.type = error == std::errc{} ? type : -1;
            }
        } else if (rest.starts_with(sequences::cursor_colour_start)) {
            const std::size_t end = rest.find_first_of("\x07\x1b", sequences::cursor_colour_start.size());
            const std::string_view colour =
                rest.substr(sequences::cursor_colour_start.size(), end - sequences::cursor_colour_start.size());
            // With no terminator the view runs to the end of the bytes, so the end is checked
            // before the colour is believed.
            if (end != std::string_view::npos && plain_colour(colour)) {
                found.cursor_colour = colour;
            }
        }
    }
    return found;
}

namespace {

constexpr char esc = '\x1b';
constexpr std::uint8_t c1_csi = 0x9B;
constexpr std::uint8_t c1_st = 0x9C;
constexpr std::uint8_t c1_osc = 0x9D;
constexpr std::string_view osc_colour_start = sequences::cursor_colour_start; // ESC ] 1 2 ;

// The cast matters: isxdigit is undefined for the negative values that bytes from 0x80 on have
// where char is signed.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The 7-bit form of an 8-bit control that may start or end an answer.
std::string_view seven_bit(std::uint8_t byte) {
    switch (byte) {
    case c1_csi:
        return "\x1b[";
    case c1_osc:
        return "\x1b]";
    case c1_st:
        return "\x1b\\";
    default:
        return {};
    }
}

// 0xC0, 0xC1 and bytes above 0xF4 start no valid character, so they claim no continuation bytes.
int utf8_continuations(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 1;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 3;
    }
    return 0;
}

} // namespace

void AnswerFilter::owe(long long deadline_ms) {
    // Once the fence has come, asking again holds nothing back.
    owed_ = !fenced_;
    deadline_ms_ = deadline_ms;
}

bool AnswerFilter::take_news() {
    const bool news = news_;
    news_ = false;
    return news;
}

// The byte 0x9B adds two bytes, ESC and [, to held_ but one to typed_. If either buffer lacks
// room, neither changes, so the two stay in step.
void AnswerFilter::hold(std::string_view bytes, char typed) {
    if (held_size_ + bytes.size() > held_.size() || typed_size_ == typed_.size()) {
        return;
    }
    std::copy(bytes.begin(), bytes.end(), held_.begin() + static_cast<std::ptrdiff_t>(held_size_));
    held_size_ += bytes.size();
    typed_[typed_size_++] = typed;
}

void AnswerFilter::release(std::string& keys) {
    keys.append(typed_.data(), typed_size_);
    held_size_ = 0;
    typed_size_ = 0;
}

void AnswerFilter::drop() {
    held_size_ = 0;
    typed_size_ = 0;
}

void AnswerFilter::finish() {
    // The colour found is a view into held_, so it has to be copied before drop lets that buffer
    // be reused.
    const TerminalAnswers found = find_answers({held_.data(), held_size_});
    if (found.fenced) {
        fenced_ = true;
        owed_ = false;
    }
    if (found.type >= 0) {
        type_ = found.type;
    }
    if (!found.cursor_colour.empty() && found.cursor_colour.size() <= colour_.size()) {
        std::copy(found.cursor_colour.begin(), found.cursor_colour.end(), colour_.begin());
        colour_size_ = found.cursor_colour.size();
    }
    news_ = true;
    drop();
}

// A colour as terminals answer it: "rgb:" and three groups of one to four
// hex digits, or "#" and up to twelve; a full group (or twelve digits)
// takes no more.
bool AnswerFilter::colour_goes_on(std::uint8_t byte) const {
    // substr throws when its start lies past the end; the min gives an empty colour instead.
    const std::string_view colour =
        std::string_view(held_.data(), held_size_).substr(std::min(held_size_, osc_colour_start.size()));
    const char c = static_cast<char>(byte);
    if (colour.empty()) {
        return c == 'r' || c == '#';
    }
    if (colour[0] == '#') {
        return is_hex(c) && colour.size() < 13;
    }
    constexpr std::string_view rgb = "rgb:";
    if (colour.size() < rgb.size()) {
        return c == rgb[colour.size()];
    }
    if (!colour.starts_with(rgb)) {
        return false;
    }
    const std::string_view groups = colour.substr(rgb.size());
    const std::size_t slashes = static_cast<std::size_t>(std::count(groups.begin(), groups.end(), '/'));
    const std::size_t last = groups.rfind('/');
    // For "rgb:ffff/ff" the groups are "ffff/ff": 7 characters with the last slash at 4 leave 7 -
    // 4 - 1 = 2 digits in the open group, so a digit or a slash may follow.
    const std::size_t in_group = last == std::string_view::npos ? groups.size() : groups.size() - last - 1;
    if (c == '/') {
        return slashes < 2 && in_group > 0;
    }
    return is_hex(c) && in_group < 4;
}

void AnswerFilter::start(std::uint8_t byte, std::string& keys) {
    if (byte == static_cast<std::uint8_t>(esc)) {
        hold("\x1b", esc);
    } else if (const std::string_view form = seven_bit(byte); !form.empty() && byte != c1_st) {
        hold(form, static_cast<char>(byte));
    } else {
        keys += static_cast<char>(byte);
    }
}

void AnswerFilter::feed(std::uint8_t byte, long long now_ms, std::string& keys) {
    // The deadline is applied before the byte is looked at, so a late byte cannot complete an old
    // sequence.
    if (owed_ && now_ms >= deadline_ms_) {
        expire(now_ms, keys);
    }
    // This comes before any look at 8-bit controls: U+00DB is 0xC3 0x9B, and its second byte would
    // otherwise open a CSI.
    if (utf8_left_ > 0 && byte >= 0x80 && byte <= 0xBF) {
        --utf8_left_;
        keys += static_cast<char>(byte);
        return;
    }
    utf8_left_ = utf8_continuations(byte);
    if (!owed_) {
        keys += static_cast<char>(byte);
        return;
    }
    if (held_size_ == 0) {
        start(byte, keys);
        return;
    }
    const std::string_view held(held_.data(), held_size_);
    const char c = static_cast<char>(byte);
    if (held.starts_with("\x1b]")) {
        // ESC ] 1 2 ; then a colour, ended by BEL or ST.
        if (held.size() < osc_colour_start.size()) {
            if (c == osc_colour_start[held.size()]) {
                hold({&c, 1}, c);
                return;
            }
            release(keys);
            // Nothing is held now, so the second pass ends in start, where the byte may open a new
            // sequence.
            feed(byte, now_ms, keys);
            return;
        }
        if (held.back() == esc) { // after ESC: ST, or the answer ended unterminated
            if (c == '\\') {
                hold({&c, 1}, c);
                finish();
                return;
            }
            drop(); // the ESC starts what comes next
            hold("\x1b", esc);
            feed(byte, now_ms, keys);
            return;
        }
        if (byte == 0x07 || byte == c1_st) {
            hold("\x1b\\", c);
            finish();
        } else if (c == esc || colour_goes_on(byte)) {
            hold({&c, 1}, c);
        } else {
            drop(); // an answer that did not end: dropped, and this byte is a key
            start(byte, keys);
        }
        return;
    }
    // ESC [ ? or ESC [ >, numbers and semicolons, then c.
    if (held.size() == 1) {
        if (c == '[' || c == ']') {
            hold({&c, 1}, c);
            return;
        }
    } else if (held.size() == 2) {
        if (c == '?' || c == '>') {
            hold({&c, 1}, c);
            return;
        }
    } else if ((c >= '0' && c <= '9') || c == ';') {
        if (held_size_ < held_.size() && typed_size_ < typed_.size()) {
            hold({&c, 1}, c);
            return;
        }
    } else if (c == 'c') {
        hold({&c, 1}, c);
        finish();
        return;
    }
    // For the Up key, ESC [ A, the first two bytes are held; A fits no answer, so ESC [ is
    // released and A follows it, in the order typed.
    release(keys);
    feed(byte, now_ms, keys);
}

void AnswerFilter::expire(long long now_ms, std::string& keys) {
    if (!owed_ || now_ms < deadline_ms_) {
        return;
    }
    owed_ = false;
    // The count is of the 7-bit form, so 0x9B and ? make three, while a lone Escape key makes one
    // and is given back.
    if (held_size_ >= 3) {
        drop(); // surely an answer, cut off
    } else {
        release(keys);
    }
}

} // namespace console
