/*
 * Checks how terminal input bytes become keys, by feeding byte strings to a KeyDecoder and
 * rendering the keys that come out as short text. The decode helper feeds one byte at a time,
 * takes the keys that are ready after each, and calls expire at the end of a chunk to stand for a
 * pause. Where a chunk ends is therefore part of a case's input. A separate test follows partial,
 * which tells whether the bytes so far leave something unfinished.
 */
#include "key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using console::Key;
using console::KeyDecoder;

// Keys as a short text: printable bytes as themselves, other bytes as <n>,
// special keys as [L] [R] [H] [E], Enter as [CR], Backspace as [BS], the
// line's erase as [X], and an ignored key as [-].
std::string render(const Key& key) {
    // Only Byte leaves the switch, to be rendered from its value below. Without a default label a
    // compiler can warn about a kind that is not handled.
    switch (key.kind) {
    case Key::Kind::Left:
        return "[L]";
    case Key::Kind::Right:
        return "[R]";
    case Key::Kind::Home:
        return "[H]";
    case Key::Kind::End:
        return "[E]";
    case Key::Kind::Enter:
        return "[CR]";
    case Key::Kind::Backspace:
        return "[BS]";
    case Key::Kind::EraseLine:
        return "[X]";
    case Key::Kind::Ignored:
        return "[-]";
    case Key::Kind::Byte:
        break;
    }
    if (key.byte >= 32 && key.byte < 127) {
        // The braces build a string of one character through the initializer-list constructor;
        // std::string has no constructor that takes a lone char.
        return {static_cast<char>(key.byte)};
    }
    return "<" + std::to_string(key.byte) + ">";
}

// Feeds the chunks with a pause after each, as a terminal would send them.
std::string decode(const std::vector<std::string>& chunks) {
    KeyDecoder decoder;
    std::string keys;
    auto take = [&] {
        // A byte can end one sequence and also be a key itself, as the CR in ESC [ 1 CR, so next
        // is asked until it has no more.
        while (auto key = decoder.next()) {
            keys += render(*key);
        }
    };
    for (const auto& chunk : chunks) {
        for (const char c : chunk) {
            decoder.feed(static_cast<std::uint8_t>(c));
            take();
        }
        // The pause settles what is still open: a lone ESC becomes [X], and ESC [ 1 ; becomes [-].
        // It also parts a CR from a following LF, which then counts as a second Enter.
        decoder.expire();
        take();
    }
    return keys;
}

struct DecodeCase {
    const char* what;
    std::vector<std::string> chunks;
    std::string keys;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.what; }

class KeyDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecoding, GivesTheKeysPressed) { EXPECT_EQ(decode(GetParam().chunks), GetParam().keys) << GetParam().what; }

// An ignored key still renders as [-], while an answer from the terminal, such as ESC [ ? 1 ; 2 c,
// leaves nothing. Characters arrive as their code page 437 bytes: the two bytes C3 A9 are U+00E9
// and give <130>. Some literals are split after a \x escape because the escape takes in every hex
// digit that follows, so "\x07" and "7" must stay apart.
const DecodeCase cases[] = {
    {"plain text", {"12 ab"}, "12 ab"},
    {"Enter on a keyboard", {"\r"}, "[CR]"},
    {"Enter as a line feed", {"\n"}, "[CR]"},
    {"Backspace as DEL", {"\x7f"}, "[BS]"},
    {"Backspace as BS", {"\b"}, "[BS]"},
    {"Ctrl+S, Ctrl+Y and Ctrl+Z as what they do", {"\x13\x19\x1a"}, "[BS][X][-]"},
    {"other control keys arrive as bytes", {"\t\x16\x11\x1c"}, "<9><22><17><28>"},
    {"arrows in CSI form", {"\x1b[D\x1b[C"}, "[L][R]"},
    {"arrows in SS3 form", {"\x1bOD\x1bOC"}, "[L][R]"},
    {"Home and End in CSI form", {"\x1b[H\x1b[F"}, "[H][E]"},
    {"Home and End in SS3 form", {"\x1bOH\x1bOF"}, "[H][E]"},
    {"Home and End as 1~ 4~", {"\x1b[1~\x1b[4~"}, "[H][E]"},
    {"Home and End as 7~ 8~", {"\x1b[7~\x1b[8~"}, "[H][E]"},
    {"Ctrl+Left with modifier parameters", {"\x1b[1;5D"}, "[L]"},
    {"Shift+End with modifier parameters", {"\x1b[1;2F"}, "[E]"},
    {"Ctrl+Home in the tilde form", {"\x1b[1;5~"}, "[H]"},
    {"Up and Down are ignored", {"\x1b[A\x1b[B"}, "[-][-]"},
    {"Delete and Insert are ignored", {"\x1b[3~\x1b[2~"}, "[-][-]"},
    {"F1 in SS3 form is ignored", {"\x1bOP"}, "[-]"},
    {"F5 with a long parameter is ignored", {"\x1b[15~"}, "[-]"},
    {"Linux console F1 is one key", {"\x1b[[A1"}, "[-]1"},
    {"mouse report is one ignored key", {"\x1b[<0;12;5M"}, "[-]"},
    {"private final is not an arrow", {"\x1b[?1D"}, "[-]"},
    {"many parameters", {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16C"}, "[R]"},
    {"overlong parameters", {"\x1b[" + std::string(5000, '9') + "~x"}, "[-]x"},
    // 2^32 + 1 and 2^64 + 8: a number that wrapped would be Home or End.
    {"a number past 32 bits is no Home", {"\x1b[4294967297~"}, "[-]"},
    {"a number past 64 bits is no End", {"\x1b[18446744073709551624~"}, "[-]"},
    {"lone Esc after a pause", {"\x1b", "1"}, "[X]1"},
    {"Esc pressed twice", {"\x1b\x1b", "5"}, "[X][X]5"},
    {"Esc at once followed by a letter is Alt+letter", {"\x1bx5"}, "[-]5"},
    {"Esc then Enter", {"\x1b\r"}, "[X][CR]"},
    {"sequence cut short by a pause", {"\x1b[1;", "5"}, "[-]5"},
    {"sequence cut short by Enter", {"\x1b[1\r"}, "[-][CR]"},
    {"sequence cut short by another sequence", {"\x1b[1\x1b[D"}, "[-][L]"},
    {"SS3 cut short", {"\x1bO", "x"}, "[-]x"},
    {"sequence then text", {"1\x1b[D2"}, "1[L]2"},
    {"escape with intermediate", {"\x1b(B7"}, "[-]7"},
    {"UTF-8 with a code page 437 byte", {"\xc3\xa9\xe2\x94\x80"}, "<130><196>"},
    {"UTF-8 without one is ignored", {"\xe2\x82\xac\xf0\x9f\x98\x80z"}, "[-][-]z"},
    {"control glyphs are not typed as controls", {"\xe2\x99\xaa"}, "[-]"},
    {"stray continuation byte", {"\x80z"}, "[-]z"},
    {"invalid lead bytes", {"\xc0\xc1\xf5\xff"}, "[-][-][-][-]"},
    {"overlong UTF-8", {"\xe0\x80\xa0z"}, "[-]z"},
    {"surrogate in UTF-8", {"\xed\xa0\x80z"}, "[-]z"},
    {"UTF-8 beyond U+10FFFF", {"\xf4\x90\x80\x80z"}, "[-]z"},
    {"UTF-8 cut short by ASCII", {"\xc3z"}, "[-]z"},
    {"UTF-8 cut short by a pause", {"\xe2\x94", "z"}, "[-]z"},
    {"device attributes answers are no keys", {"\x1b[?64;1;2;6;9;15;18;21;22c\x1b[>83;40800;0c5"}, "5"},
    {"a late answer between typed keys", {"1", "\x1b[?1;2c", "2"}, "12"},
    {"an OSC answer ended by BEL is no key",
     {"\x1b]12;rgb:cccc/cccc/cccc\x07"
      "7"},
     "7"},
    {"an OSC answer ended by ST is no key", {"\x1b]12;rgb:0000/0000/0000\x1b\\7"}, "7"},
    {"an OSC cancelled by CAN",
     {"\x1b]12;rgb\x18"
      "7"},
     "7"},
    {"an OSC cut short by another sequence", {"\x1b]12;x\x1b[D7"}, "[L]7"},
    {"Alt+] alone is ignored", {"\x1b]", "5"}, "[-]5"},
    {"other sequences ending in c are keys", {"\x1b[c\x1b[1c"}, "[-][-]"},
    {"lines of a stream", {"12\n"}, "12[CR]"},
    {"CR LF counts once", {"12\r\n\r\n"}, "12[CR][CR]"},
    {"CR, a pause, then LF is two", {"12\r", "\n"}, "12[CR][CR]"},
    {"CR CR is two", {"\r\r"}, "[CR][CR]"},
    {"LF LF is two", {"\n\n"}, "[CR][CR]"},
    {"LF CR is two", {"\n\r"}, "[CR][CR]"},
};

// GoogleTest names these tests by prefix and index, as in Bytes/KeyDecoding.GivesTheKeysPressed/0,
// so a row put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Bytes, KeyDecoding, ::testing::ValuesIn(cases));

// ESC and [ leave a sequence open; D completes it, and partial turns false although the key has
// not been taken with next. The byte 0xE2 then opens a three-byte UTF-8 character.
TEST(KeyDecoder, IsPartialOnlyInsideASequence) {
    KeyDecoder decoder;
    EXPECT_FALSE(decoder.partial());
    decoder.feed(0x1b);
    EXPECT_TRUE(decoder.partial());
    decoder.feed('[');
    EXPECT_TRUE(decoder.partial());
    decoder.feed('D');
    EXPECT_FALSE(decoder.partial());
    decoder.feed(0xe2);
    EXPECT_TRUE(decoder.partial());
}

} // namespace
