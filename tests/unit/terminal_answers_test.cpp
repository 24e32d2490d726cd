#include "platform/terminal_answers.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

struct AnswersCase {
    std::string_view name;
    std::string_view bytes; // as they came from the keyboard
    bool fenced;
    int type;
    std::string_view cursor_colour;
};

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
        name += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
    }
    return name;
});

} // namespace
