#include "program_session.hpp"

#include <array>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>

namespace e2e {
namespace {

class PlainSearch : public ProgramTest {};

TEST_F(PlainSearch, ShowsTheWholeDialogueBlackOnLightGrey) {
    start(plain_search_path);
    open_with_count("12");
    answer("75", "Data ditemukan");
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
    EXPECT_EQ(table.values.size(), 71U);
    EXPECT_EQ(screen().cell(24, 7).text, "6");
    EXPECT_EQ(screen().cursor(), (testing_support::Position{1, 15}));
    expect_normal_colours(1, 25);

    // It holds the screen until Enter; what is typed on that line is dropped.
    session().type("whatever");
    ASSERT_TRUE(session().wait_for_text("whatever"));
    session().type("\r");
    EXPECT_EQ(finish(), testing_support::exit_status(0));
    EXPECT_EQ(screen().row(14), "    :: Data ditemukan pada indeks ke-8");
    EXPECT_EQ(screen().cursor(), (testing_support::Position{1, 16}));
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
    answer(c.value, "    :: Data");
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

INSTANTIATE_TEST_SUITE_P(Answers, PlainSearchResults,
                         ::testing::Values(SearchCase{"6", "6", 6, found_at + "3"},
                                           SearchCase{"12", "75", 12, found_at + "8"},
                                           SearchCase{"12", "47", 12, found_at + "12"},
                                           SearchCase{"12", "70", 12, found_at + "1"},
                                           SearchCase{"12", "99", 12, not_found},
                                           SearchCase{"12", "-1", 12, not_found},
                                           SearchCase{"12", "1000", 12, not_found},
                                           SearchCase{"20", "47", 12, found_at + "12"},
                                           SearchCase{"3", "6", 3, found_at + "3"},
                                           SearchCase{"2", "6", 2, not_found},
                                           SearchCase{"0", "70", 0, not_found},
                                           SearchCase{"-5", "70", 0, not_found},
                                           SearchCase{"$C", "%1001011", 12, found_at + "8"}));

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
    answer("5", " Data yang akan dicari : ");
    EXPECT_EQ(screen().row(5), "5");
    EXPECT_EQ(screen().row(8), table_rows(5).values);
}

// The address of the failing check, as addr2line names it from the program file.
std::string source_line_of(const std::string& program, const std::string& address) {
    const std::string command = "addr2line -e " + program + " 0x" + address;
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 512> buf{};
        while (std::fgets(buf.data(), buf.size(), pipe) != nullptr) {
            out += buf.data();
        }
        ::pclose(pipe);
    }
    return out;
}

std::string line_of_file(const std::string& path, int number) {
    std::ifstream in(path);
    std::string line;
    for (int k = 0; k < number && std::getline(in, line); ++k) {
    }
    return line;
}

TEST_F(PlainSearch, AnAnswerThatIsNotANumberStopsWithRunTimeError106) {
    start(plain_search_path);
    open_with_count("12");
    session().type("abc\r");
    EXPECT_EQ(finish(), testing_support::exit_status(106));

    const std::regex first("Runtime error 106 at 0x([0-9A-F]{8})");
    const std::regex other("  0x([0-9A-F]{8})");
    std::smatch at;
    const std::string row12 = screen().row(12);
    const std::string row13 = screen().row(13);
    const std::string row14 = screen().row(14);
    ASSERT_TRUE(std::regex_match(row12, at, first)) << screen().text();
    std::smatch same;
    std::smatch caller;
    ASSERT_TRUE(std::regex_match(row13, same, other)) << row13;
    ASSERT_TRUE(std::regex_match(row14, caller, other)) << row14;
    EXPECT_EQ(same[1], at[1]);
    EXPECT_NE(caller[1], at[1]);
    EXPECT_EQ(screen().row(15), "");
    EXPECT_EQ(screen().cursor(), (testing_support::Position{1, 16}));
    EXPECT_EQ(screen().row(11), " Data yang akan dicari : abc");

    // The error lines are in the terminal's own colours.
    EXPECT_EQ(screen().cell(1, 12).bg, -1);
    EXPECT_EQ(screen().cell(1, 12).fg, -1);
    expect_terminal_handed_back();

    // The first address names the failing read's check in the program file.
    const std::string where = source_line_of(plain_search_path, at[1]);
    const std::smatch location = [&] {
        std::smatch m;
        std::regex_search(where, m, std::regex(R"((\S+console\.cpp):(\d+))"));
        return m;
    }();
    ASSERT_FALSE(location.empty()) << where;
    EXPECT_NE(line_of_file(location[1], std::stoi(location[2])).find("run_time_error(106"), std::string::npos)
        << where;
}

TEST_F(PlainSearch, ABadCountStopsAtOnce) {
    start(plain_search_path);
    ASSERT_TRUE(session().wait_for_text(" Jumlah data : "));
    session().type("0x1F\r");
    EXPECT_EQ(finish(), testing_support::exit_status(106));
    EXPECT_EQ(screen().row(4), " Jumlah data : 0x1F");
    EXPECT_NE(screen().row(5).find("Runtime error 106 at 0x"), std::string::npos);
}

TEST_F(PlainSearch, ReadsAnswersFromAStandardInputThatIsNotATerminal) {
    start(plain_search_path, piped("12\r\n75\n\n"));
    EXPECT_EQ(finish(), testing_support::exit_status(0));
    EXPECT_EQ(screen().row(4), " Jumlah data : 12");
    EXPECT_EQ(screen().row(11), " Data yang akan dicari : 75");
    EXPECT_EQ(screen().row(14), "    :: Data ditemukan pada indeks ke-8");
    EXPECT_EQ(screen().cursor(), (testing_support::Position{1, 16}));
    expect_terminal_handed_back();
}

TEST_F(PlainSearch, TheEndOfStandardInputIsRunTimeError106) {
    start(plain_search_path, piped("12\n"));
    EXPECT_EQ(finish(), testing_support::exit_status(106));
    EXPECT_EQ(screen().row(11), " Data yang akan dicari :");
    EXPECT_NE(screen().row(12).find("Runtime error 106 at 0x"), std::string::npos) << screen().text();
    expect_terminal_handed_back();
}

TEST_F(PlainSearch, KeepsTheDialogueOnTheTerminalWhenStandardOutputIsAFile) {
    start(plain_search_path, stdout_to_file());
    open_with_count("6");
    answer("6", "Data ditemukan");
    EXPECT_EQ(screen().row(14), "    :: Data ditemukan pada indeks ke-3");
    session().type("\r");
    EXPECT_EQ(finish(), testing_support::exit_status(0));
    EXPECT_EQ(session().stdout_contents(), "");
    expect_terminal_handed_back();
}

TEST_F(PlainSearch, WritesTheRunTimeErrorToStandardOutputWhenItIsAFile) {
    start(plain_search_path, stdout_to_file());
    open_with_count("6");
    session().type("x\r");
    EXPECT_EQ(finish(), testing_support::exit_status(106));
    EXPECT_TRUE(std::regex_match(session().stdout_contents(),
                                 std::regex("Runtime error 106 at 0x([0-9A-F]{8})\n  0x\\1\n  0x[0-9A-F]{8}\n\n")))
        << session().stdout_contents();
    EXPECT_EQ(screen().row(12), "");
    expect_terminal_handed_back();
}

TEST(PlainSearchWithoutTerminal, SaysSoAndEndsWithStatus1) {
    const auto run = testing_support::run_without_terminal(plain_search_path);
    EXPECT_EQ(run.ending, testing_support::exit_status(1));
    EXPECT_EQ(run.err, "No way to get the console handle\r\n");
    EXPECT_EQ(run.out, "");
}

std::string signal_name(const ::testing::TestParamInfo<int>& signal) { return sigabbrev_np(signal.param); }

class PlainSearchSignals : public ProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(PlainSearchSignals, EndByTheSignalWithTheTerminalHandedBack) {
    start(plain_search_path);
    open_with_count("12");
    session().send_signal(GetParam());
    EXPECT_EQ(finish(), testing_support::killed_by(GetParam()));
    expect_terminal_handed_back();
}

INSTANTIATE_TEST_SUITE_P(Signals, PlainSearchSignals, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         signal_name);

TEST_F(PlainSearch, CtrlCInterruptsAndHandsTheTerminalBack) {
    start(plain_search_path);
    open_with_count("12");
    session().type("\x03");
    EXPECT_EQ(finish(), testing_support::killed_by(SIGINT));
    expect_terminal_handed_back();
}

} // namespace
} // namespace e2e
