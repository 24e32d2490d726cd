#include "program_session.hpp"

#include <string>
#include <vector>

namespace e2e {
namespace {

std::vector<std::string> replaced(std::vector<std::string> rows, const std::string& from, const std::string& to) {
    for (auto& row : rows) {
        if (const auto at = row.find(from); at != std::string::npos) {
            row.replace(at, from.size(), to);
        }
    }
    return rows;
}

class TraceSearch : public ProgramTest {
protected:
    // The trace on a terminal tall enough to keep all of it on the screen,
    // up to the result.
    void trace_on_a_tall_screen(const std::string& count, const std::string& value) {
        RunOptions options;
        options.rows = 300;
        start(trace_search_path, options);
        open_with_count(count);
        answer_search_value(value);
    }

    // The colours of every cell (ProgramTest::expect_value_row_colours)
    // for the search of `value` among `count` items; returns how many
    // redraws were seen.
    int expect_colours(int count, int value, bool opening_shown = true) {
        return expect_value_row_colours(highlighted_columns(count, value), opening_shown);
    }
};

struct TraceCase {
    const char* count;
    const char* value;
    std::vector<std::string> rows;
};
void PrintTo(const TraceCase& c, std::ostream* os) { *os << "count " << c.count << ", value " << c.value; }

class TraceNarration : public TraceSearch, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(TraceNarration, ShowsEveryStepOfTheSearch) {
    const auto& c = GetParam();
    trace_on_a_tall_screen(c.count, c.value);
    EXPECT_EQ(transcript(), c.rows);
    EXPECT_EQ(screen().cursor().col, 1);
    session().type("\r");
    EXPECT_EQ(finish(), testing_support::exit_status(0));
    expect_terminal_handed_back();
}

const std::vector<std::string> no_items = expected_rows("trace_count_0_value_6.txt");

INSTANTIATE_TEST_SUITE_P(
    Answers, TraceNarration,
    ::testing::Values(
        TraceCase{"6", "6", expected_rows("trace_count_6_value_6.txt")},
        TraceCase{"12", "75", expected_rows("trace_count_12_value_75.txt")},
        TraceCase{"12", "5", expected_rows("trace_count_12_value_5.txt")},
        TraceCase{"20", "5",
                  replaced(expected_rows("trace_count_12_value_5.txt"), " Jumlah data : 12", " Jumlah data : 20")},
        TraceCase{"0", "6", no_items},
        TraceCase{"-3", "6",
                  replaced(replaced(replaced(no_items, " Jumlah data : 0", " Jumlah data : -3"), " n = 0;", " n = -3;"),
                           "(i < 0)", "(i < -3)")}));

struct ColourCase {
    int count;
    int value;
    int redraws;
};
void PrintTo(const ColourCase& c, std::ostream* os) { *os << "count " << c.count << ", value " << c.value; }

class TraceColours : public TraceSearch, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(TraceColours, HighlightEveryMatchingCellInEveryRedraw) {
    const auto& c = GetParam();
    trace_on_a_tall_screen(std::to_string(c.count), std::to_string(c.value));
    EXPECT_EQ(expect_colours(c.count, c.value), c.redraws);
}

INSTANTIATE_TEST_SUITE_P(Cells, TraceColours,
                         ::testing::Values(ColourCase{12, 75, 8}, // cells 8 and 11, four columns each
                                           ColourCase{6, 6, 3},   // cell 3, three columns after a plain blank
                                           ColourCase{12, 47, 12}, ColourCase{12, 5, 12})); // nothing highlighted

TEST_F(TraceSearch, ScrollsALongTraceSoThatTheUserCanScrollBackThroughIt) {
    start(trace_search_path); // 80 x 25
    open_with_count("12");
    answer_search_value("75");
    EXPECT_EQ(transcript(), expected_rows("trace_count_12_value_75.txt"));
    // The last screen: highlighted cells where the redraws stand, and every
    // row scrolled in blank in the normal colours.
    EXPECT_EQ(screen().row(24), "    :: Data ditemukan pada indeks ke-8");
    EXPECT_EQ(screen().row(25), "");
    EXPECT_EQ(expect_colours(12, 75, false), 1);
    session().type("\r");
    EXPECT_EQ(finish(), testing_support::exit_status(0));
    expect_terminal_handed_back();
}

} // namespace
} // namespace e2e
