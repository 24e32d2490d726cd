/*
 * Drives console::ResizeSettling with made-up times, so no test sleeps or reads a clock. Each case
 * is a list of steps played in order on one fresh object: resizes and repaints change its state,
 * and looks compare its three answers with one expected number. A separate test checks that
 * stamp_of and time_of together give back the time of a resize.
 */
#include "platform/resize_settling.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using console::ResizeSettling;

// What happens at a time on the clock given to the rule: a resize, a
// repaint, or a look that expects the repaint due in that many
// milliseconds (0: due now, -1: no resize waits).
struct Step {
    enum Kind { resize, paint, look } kind;
    long long at;
    // Read for looks only, so resize and paint steps leave it out.
    long long due_in = 0;
};

struct SettlingCase {
    std::string name;
    std::vector<Step> steps;
};

void PrintTo(const SettlingCase& c, std::ostream* out) { *out << c.name; }

// The expected times are worked out from these two. The drag that lasts until 995 needs longest to
// be at least 995 + quiet, or the repaint would fall due before the drag's last resize has
// settled.
constexpr long long quiet = ResizeSettling::quiet_ms;
constexpr long long longest = ResizeSettling::longest_ms;

// A storm: a resize every `gap` milliseconds from `from` to `to`, both
// included.
std::vector<Step> storm(long long from, long long to, long long gap) {
    std::vector<Step> steps;
    for (long long at = from; at <= to; at += gap) {
        steps.push_back({Step::resize, at});
    }
    return steps;
}

// Joins scripts so that a case can put looks between storms. The left side is taken by value and
// extended.
std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// A repaint is due at the earlier of two times: the last resize plus quiet, or the first unpainted
// resize plus longest. In the storm that goes on after a repaint at longest, the first new resize
// comes at longest + 2, so the limit is 2 * longest + 2 and a look at 2 * longest + 1 expects 1.
const std::vector<SettlingCase> settling_cases = {
    {"nothing noted, nothing waits", {{Step::look, 0, -1}, {Step::look, 100000, -1}}},
    {"one resize is painted once the window kept its size",
     {{Step::resize, 100}, {Step::look, 100, quiet}, {Step::look, 100 + quiet - 1, 1}, {Step::look, 100 + quiet, 0}}},
    {"each resize of a drag puts the repaint off",
     storm(0, 60, 30) + std::vector<Step>{{Step::look, 61, quiet - 1}, {Step::look, 60 + quiet, 0}}},
    {"a drag of 200 resizes 5 ms apart is painted once, after the last",
     storm(0, 500, 5) + std::vector<Step>{{Step::look, 500, quiet}} + storm(505, 995, 5) +
         std::vector<Step>{{Step::look, 995 + quiet - 1, 1}, {Step::look, 995 + quiet, 0}}},
    {"a storm without a pause is painted when its first resize has waited the longest",
     storm(0, longest - 2, 2) + std::vector<Step>{{Step::look, longest - 1, 1}} + storm(longest, longest + 500, 2) +
         std::vector<Step>{{Step::look, longest + 500, 0}}},
    {"after the repaint, a storm that goes on waits the longest again",
     storm(0, longest, 2) + std::vector<Step>{{Step::paint, longest}, {Step::look, longest, -1}} +
         storm(longest + 2, 2 * longest, 2) + std::vector<Step>{{Step::look, 2 * longest + 1, 1}} +
         storm(2 * longest + 2, 3 * longest, 2) + std::vector<Step>{{Step::look, 3 * longest, 0}}},
    {"once painted, nothing waits until the next resize",
     {{Step::resize, 0},
      {Step::look, quiet, 0},
      {Step::paint, quiet},
      {Step::look, quiet + 1, -1},
      {Step::resize, 500},
      {Step::look, 500, quiet}}},
    {"a repaint for a stop meanwhile paints the resizes too",
     {{Step::resize, 0}, {Step::paint, 10}, {Step::look, 10 + quiet, -1}}},
    {"a due repaint stays due until it is made", {{Step::resize, 0}, {Step::look, 100000, 0}}},
    {"a resize noted twice, or one older than the last (its time read late), puts nothing off",
     {{Step::resize, 100}, {Step::resize, 100}, {Step::resize, 90}, {Step::look, 100, quiet}}},
    {"times on a clock far from zero",
     {{Step::resize, (1LL << 40) + 7},
      {Step::look, (1LL << 40) + 8, quiet - 1},
      {Step::look, (1LL << 40) + 7 + quiet, 0}}},
};

class SettlingTable : public testing::TestWithParam<SettlingCase> {};

TEST_P(SettlingTable, MakesTheRepaintDueAtItsTime) {
    ResizeSettling settling;
    for (const Step& step : GetParam().steps) {
        switch (step.kind) {
        case Step::resize:
            settling.resized(step.at);
            break;
        case Step::paint:
            settling.painted();
            break;
        case Step::look:
            // A positive due_in means pending but not yet due. An overdue repaint gives 0, not a
            // negative number, which would read as nothing waiting.
            EXPECT_EQ(settling.due_in(step.at), step.due_in) << "at " << step.at;
            EXPECT_EQ(settling.due(step.at), step.due_in == 0) << "at " << step.at;
            EXPECT_EQ(settling.pending(), step.due_in >= 0) << "at " << step.at;
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Resizes, SettlingTable, testing::ValuesIn(settling_cases), [](const auto& param_info) {
    std::string name;
    for (const char c : param_info.param.name) {
        // GoogleTest takes only letters, digits and underscores in these names and wants them
        // unique, so two cases must differ in more than punctuation.
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
});

// The time of a resize, from the 32 bits its handler stores, when the
// clock has passed a multiple of 2^32 milliseconds since.
struct StampCase {
    long long resized_at;
    long long now;
};

TEST(ResizeStamp, GivesTheTimeBackAcrossTheWrapOfItsBits) {
    constexpr long long wrap = 1LL << 32;
    // In the third row the times lie 8 ms apart on both sides of the wrap: the low bits are 2^32 -
    // 3 and 5, whose difference modulo 2^32 is 8 again. The last row has an age of 2^31, which a
    // signed 32-bit difference would make negative.
    const std::vector<StampCase> cases = {
        {0, 0},
        {5, 60},
        {wrap - 3, wrap + 5},
        {3 * wrap - 1, 3 * wrap},
        {wrap, wrap + 1},
        {7 * wrap + 100, 7 * wrap + 100 + (1LL << 31)},
    };
    for (const StampCase& c : cases) {
        EXPECT_EQ(console::time_of(console::stamp_of(c.resized_at), c.now), c.resized_at)
            << c.resized_at << " read at " << c.now;
    }
}

} // namespace
