/*
 * Checks two ways of finding a terminal's replies to start-up questions among keyboard bytes. The
 * first table gives find_answers a complete string and compares the fence, type and cursor colour
 * it reports. The second feeds an AnswerFilter byte by byte on a made-up clock, because replies
 * can arrive split, late or mixed with typing, and also compares the keys that come through. Both
 * tables use -1 for no type and an empty string for no colour.
 */
#include "platform/terminal_answers.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

struct AnswersCase {
    // Also becomes the test's name once other characters are replaced by underscores, so names
    // must still differ after that.
    std::string_view name;
    std::string_view bytes; // as they came from the keyboard
    // True where a complete primary reply, ESC [ ? up to its final c, is in the bytes; one that
    // stops early or ends in R does not count.
    bool fenced;
    // First number of the last secondary reply: 41 and then 83 gives 83. A number too large for an
    // int leaves -1.
    int type;
    // Empty unless the colour was ended, has fit bytes and is at most 48 long: 4 + 13 + 1 + 13 + 1
    // + 16 = 48 is kept, one more digit is refused.
    std::string_view cursor_colour;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; failures then show the name instead of the object's raw bytes.
void PrintTo(const AnswersCase& c, std::ostream* out) { *out << c.name; }

// The start stops waiting once the primary device attributes have come:
// a case that finds no fence where there is one makes every start wait its
// whole time.
constexpr AnswersCase answers_cases[] = {
    {"nothing", "", false, -1, ""},
    {"keys only", "12\r75\r", false, -1, ""},
    {"primary only", "\x1b[?64;1;2;6;22c", true, -1, ""},
    {"primary without parameters", "\x1b[?c", true, -1, ""},
    {"secondary only", "\x1b[>41;379;0c", false, 41, ""},
    {"all three, as xterm answers",
     "\x1b[>41;379;0c\x1b]12;rgb:0000/0000/0000\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22c", true, 41,
     "rgb:0000/0000/0000"},
    {"GNU screen", "\x1b[>83;40800;0c\x1b[?1;2c", true, 83, ""},
    {"after keys typed ahead", "12\r\x1b[>1;95;0c\x1b[?62;c", true, 1, ""},
    {"colour ended by BEL", "\x1b]12;#ffcc00\x07", false, -1, "#ffcc00"},
    {"colour not ended yet", "\x1b]12;rgb:ffff/ffff/ffff", false, -1, ""},
    {"colour with bytes unfit to send back", "\x1b]12;rgb:00;2c\x1b[31m\x07", false, -1, ""},
    {"colour of 49 bytes", "\x1b]12;rgb:0000000000000/0000000000000/00000000000000000\x07", false, -1, ""},
    {"colour of 48 bytes", "\x1b]12;rgb:0000000000000/0000000000000/0000000000000000\x07", false, -1,
     "rgb:0000000000000/0000000000000/0000000000000000"},
    {"primary not ended yet", "\x1b[?64;1;2", false, -1, ""},
    {"primary with another final byte", "\x1b[?64;1;2R", false, -1, ""},
    {"a cursor report is no answer", "\x1b[12;40R", false, -1, ""},
    {"secondary type past int", "\x1b[>99999999999;1c", false, -1, ""},
    {"the last secondary counts", "\x1b[>41;1c\x1b[>83;1c", false, 83, ""},
};

class AnswersTable : public testing::TestWithParam<AnswersCase> {};

TEST_P(AnswersTable, FindsWhatTheTerminalSaid) {
    const AnswersCase& c = GetParam();
    const console::TerminalAnswers found = console::find_answers(c.bytes);
    EXPECT_EQ(found.fenced, c.fenced);
    EXPECT_EQ(found.type, c.type);
    EXPECT_EQ(found.cursor_colour, c.cursor_colour);
}

INSTANTIATE_TEST_SUITE_P(TerminalAnswers, AnswersTable, testing::ValuesIn(answers_cases), [](const auto& param_info) {
    std::string name;
    for (const char c : param_info.param.name) {
        // Range checks do not depend on the locale and, unlike std::isalnum, are defined for a
        // negative char. GoogleTest accepts letters, digits and underscores here.
        name += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
    }
    return name;
});

// Bytes as they come from the keyboard, each chunk at its time after the
// questions went out; the answers are owed for a second.
struct Chunk {
    long long at_ms;
    std::string_view bytes;
};

struct FilterCase {
    std::string_view name;
    std::vector<Chunk> chunks;
    // Not earlier than the last chunk, since the clock must not run backwards.
    long long ends_at_ms; // the time when the filter is last asked
    // What comes out over the whole run, joined: "1" before a split reply and "2" after it give
    // "12".
    std::string_view keys;
    bool fenced;
    int type;
    std::string_view cursor_colour;
};

void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }

constexpr long long owed_for_ms = 1000;

// Some literals are broken in two because a hex escape takes in every hex digit after it: \x9d
// followed directly by 12 would be read as one escape.
const FilterCase filter_cases[] = {
    {"keys pass", {{0, "12\r"}}, 0, "12\r", false, -1, ""},
    {"answers, then keys",
     {{5, "\x1b[>41;379;0c\x1b]12;rgb:0000/0000/0000\x07\x1b[?64;1c12\r"}},
     5,
     "12\r",
     true,
     41,
     "rgb:0000/0000/0000"},
    {"keys typed ahead before the answers",
     {{0, "12\r"}, {300, "\x1b[>41;379;0c\x1b[?64;1c"}},
     300,
     "12\r",
     true,
     41,
     ""},
    {"8-bit answers",
     {{0, "\x9b>41;379;0c\x9d"
          "12;#ffcc00\x9c\x9b?64;1c12"}},
     0,
     "12",
     true,
     41,
     "#ffcc00"},
    {"an answer split after ESC by a long pause",
     {{0, "1"}, {10, "\x1b"}, {400, "[>41;379;0c"}, {410, "\x1b[?6"}, {900, "4c2"}},
     900,
     "12",
     true,
     41,
     ""},
    {"an unterminated colour, then keys",
     {{0, "\x1b]12;rgb:ffff/ffff/ffff"}, {40, "12\r"}, {60, "\x1b[?1;2c"}},
     60,
     "12\r",
     true,
     -1,
     ""},
    {"an unterminated colour ended by the fence", {{0, "\x1b]12;#000\x1b[?1;2c5"}}, 0, "5", true, -1, ""},
    {"arrows and Alt+x while owed",
     {{0, "\x1b[D\x1b[C\x1bx"}, {20, "\x1b[?1c"}},
     20,
     "\x1b[D\x1b[C\x1bx",
     true,
     -1,
     ""},
    {"Alt+] typed while owed", {{0, "\x1b]x"}}, 0, "\x1b]x", false, -1, ""},
    {"a lone Esc waits for the deadline", {{0, "\x1b"}}, owed_for_ms, "\x1b", false, -1, ""},
    {"an answer cut off at the deadline is dropped", {{0, "7\x1b[?64;"}}, owed_for_ms, "7", false, -1, ""},
    {"after the fence, 8-bit bytes pass as they are",
     {{0, "\x1b[?1c"}, {50, "\x9b?64c"}},
     50,
     "\x9b?64c",
     true,
     -1,
     ""},
    {"an 8-bit CSI that is no answer is given as typed",
     {{0, "1\x9b"
          "2\r"},
      {5, "\x1b[?1c"}},
     5,
     "1\x9b"
     "2\r",
     true,
     -1,
     ""},
    {"UTF-8 keeps its continuation bytes", {{0, "\xc3\x9b\xe2\x94\x9d"}}, 0, "\xc3\x9b\xe2\x94\x9d", false, -1, ""},
    {"past the deadline keys pass at once", {{1200, "\x1b[D"}}, 1200, "\x1b[D", false, -1, ""},
};

class FilterTable : public testing::TestWithParam<FilterCase> {};

TEST_P(FilterTable, TakesTheAnswersAndGivesTheKeys) {
    const FilterCase& c = GetParam();
    console::AnswerFilter filter;
    // The clock starts at 0, so 1000 is both the length of the wait and its deadline.
    filter.owe(owed_for_ms);
    std::string keys;
    for (const Chunk& chunk : c.chunks) {
        // Time passes before the chunk's bytes are fed: at 1200 the deadline is already over, so
        // an arrow key comes out at once instead of being held as a possible reply.
        filter.expire(chunk.at_ms, keys);
        for (const char byte : chunk.bytes) {
            filter.feed(static_cast<std::uint8_t>(byte), chunk.at_ms, keys);
        }
    }
    // Where a case's bytes all come at 0 and it ends at 1000, this call is what brings the
    // deadline: a held lone Esc is given out, a half reply is dropped.
    filter.expire(c.ends_at_ms, keys);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(filter.fenced(), c.fenced);
    // The fence or the deadline ends the debt, and the deadline itself counts as past: at 1000,
    // 1000 < 1000 is false, so nothing is owed.
    EXPECT_EQ(filter.owed(), !c.fenced && c.ends_at_ms < owed_for_ms);
    EXPECT_EQ(filter.type(), c.type);
    EXPECT_EQ(filter.cursor_colour(), c.cursor_colour);
}

INSTANTIATE_TEST_SUITE_P(AnswerFilter, FilterTable, testing::ValuesIn(filter_cases), [](const auto& param_info) {
    std::string name;
    for (const char c : param_info.param.name) {
        // "Alt+] typed while owed" becomes "Alt___typed_while_owed".
        name += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
    }
    return name;
});

} // namespace
