/*
 * Drives the sequential search program through a pseudo-terminal and compares the emulated screen
 * with the exact rows a user should see. A test starts the program, answers the count prompt and
 * then the value prompt, and reads the screen only after waiting for the output it needs, because
 * the program runs as a separate process. Rows and columns count from 1, and positions give the
 * column first.
 */
#include "program_session.hpp"

#include <string>
#include <vector>

namespace e2e {
namespace {

class PlainSearch : public ProgramTest {};

TEST_F(PlainSearch, ShowsTheWholeDialogueBlackOnLightGrey) {
    start(plain_search_path);
    open_with_count("12");
    answer_search_value("75");
    const auto table = table_rows(12);
    const std::vector<std::string> expected = {
        "",
        "",
        "",
        " Jumlah data : 12",
        "",
        table.border,
        table.values,
        table.border,
        table.index_row(" indeks ="),
        "",
        " Data yang akan dicari : 75",
        "",
        " Hasil Pencarian dengan SEQUENTIAL SEARCH :",
        "    :: Data ditemukan pada indeks ke-8",
        "",
    };
    for (std::size_t row = 0; row < expected.size(); ++row) {
        EXPECT_EQ(screen().row(static_cast<int>(row) + 1), expected[row]) << "row " << row + 1;
    }
    EXPECT_EQ(screen().cell(24, 7).text, "6");
    // The fifteenth expected row is empty because the cursor waits there, in column 1, for the
    // closing Enter.
    EXPECT_EQ(screen().cursor(), (testing_support::Position{1, 15}));
    expect_normal_colours(1, 25);

    // It holds the screen until Enter; what is typed on that line is dropped.
    session().type("whatever");
    ASSERT_TRUE(session().wait_for_text("whatever"));
    session().type("\r");
    EXPECT_EQ(finish(), testing_support::exit_status(0));
    EXPECT_EQ(screen().row(14), "    :: Data ditemukan pada indeks ke-8");
    EXPECT_EQ(screen().cursor(), (testing_support::Position{1, 16}));
    // This helper writes an X at the cursor of the emulated screen, so it must come after the row
    // and cursor checks.
    expect_terminal_handed_back();
}

struct SearchCase {
    const char* count;
    const char* value;
    int shown_count; // the items in the table
    std::string result;
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << "count " << c.count << ", value " << c.value; }

class PlainSearchResults : public ProgramTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(PlainSearchResults, ReportsTheFirstIndexOrNotFound) {
    const auto& c = GetParam();
    start(plain_search_path);
    open_with_count(c.count);
    answer_search_value(c.value);
    const auto table = table_rows(c.shown_count);
    EXPECT_EQ(screen().row(6), table.border);
    EXPECT_EQ(screen().row(7), table.values);
    EXPECT_EQ(screen().row(8), table.border);
    EXPECT_EQ(screen().row(9), table.index_row(" indeks ="));
    EXPECT_EQ(screen().row(12), "");
    EXPECT_EQ(screen().row(13), " Hasil Pencarian dengan SEQUENTIAL SEARCH :");
    EXPECT_EQ(screen().row(14), c.result);
    session().type("\r");
    EXPECT_EQ(finish(), testing_support::exit_status(0));
}

const std::string not_found = "    :: Data tidak ditemukan.";
const std::string found_at = "    :: Data ditemukan pada indeks ke-";

// Indexes count from 1: 70 is first and 47 is twelfth. A count of 20 still shows 12 items, and -5
// shows none. The value 6 at index 3 marks the edge: a count of 3 finds it, a count of 2 does not.
// Answers may also be hexadecimal or binary: $C is 12, and %1001011 is 64 + 8 + 2 + 1 = 75, found
// at index 8.
INSTANTIATE_TEST_SUITE_P(
    Answers, PlainSearchResults,
    ::testing::Values(SearchCase{"6", "6", 6, found_at + "3"}, SearchCase{"12", "75", 12, found_at + "8"},
                      SearchCase{"12", "47", 12, found_at + "12"}, SearchCase{"12", "70", 12, found_at + "1"},
                      SearchCase{"12", "99", 12, not_found}, SearchCase{"12", "-1", 12, not_found},
                      SearchCase{"12", "1000", 12, not_found}, SearchCase{"20", "47", 12, found_at + "12"},
                      SearchCase{"3", "6", 3, found_at + "3"}, SearchCase{"2", "6", 2, not_found},
                      SearchCase{"0", "70", 0, not_found}, SearchCase{"-5", "70", 0, not_found},
                      SearchCase{"$C", "%1001011", 12, found_at + "8"}));

// The rows are spelled out here instead of taken from table_rows(0), so they also hold if that
// helper changes.
TEST_F(PlainSearch, EmptyTableForNoItems) {
    start(plain_search_path);
    open_with_count("0");
    EXPECT_EQ(screen().row(6), "          +");
    EXPECT_EQ(screen().row(7), "      D = |");
    EXPECT_EQ(screen().row(8), "          +");
    EXPECT_EQ(screen().row(9), " indeks =");
}

TEST_F(PlainSearch, EnterAloneKeepsWaitingOnTheNextRow) {
    start(plain_search_path);
    ASSERT_TRUE(session().wait_for_text(" Jumlah data : "));
    session().type("\r");
    ASSERT_TRUE(session().wait_until([&] { return screen().cursor() == testing_support::Position{1, 5}; }));
    EXPECT_EQ(screen().row(4), " Jumlah data :");
    // The prompt is not repeated, so the count echoes at the start of row 5. Everything after it
    // moves down by one, which puts the table's values on row 8 instead of row 7.
    answer("5", " Data yang akan dicari : ");
    EXPECT_EQ(screen().row(5), "5");
    EXPECT_EQ(screen().row(8), table_rows(5).values);
}

TEST_F(PlainSearch, KeepsKeysTypedBeforeItStarted) {
    // Typed at once, the keys may reach the terminal before the program has
    // switched it to raw mode; the terminal then turns Enter into a line feed.
    start(plain_search_path);
    // Both answers go in at once, since open_with_count would wait for the prompt before typing.
    session().type("12\r75\r");
    ASSERT_TRUE(session().wait_until([&] { return screen().row(14) == "    :: Data ditemukan pada indeks ke-8"; }))
        << screen().text();
    session().type("\r");
    EXPECT_EQ(finish(), testing_support::exit_status(0));
}

} // namespace
} // namespace e2e
