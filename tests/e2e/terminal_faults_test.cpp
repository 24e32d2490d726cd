// Whatever the terminal does, the programs place their output as the
// console rules say, and hand the terminal back.
#include "program_session.hpp"

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace e2e {
namespace {

// The rows of an 80-column run as a narrower screen shows them: a row
// wraps at the last column, and a row that fills it exactly is followed
// by an empty one, since the cursor has already moved on.
std::vector<std::string> wrapped(const std::vector<std::string>& rows, std::size_t width) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        const std::size_t size = row.size();
        for (std::size_t at = 0; at < size; at += width) {
            std::string part = row.substr(at, width);
            part.erase(part.find_last_not_of(' ') + 1);
            out.push_back(part);
        }
        if (size == 0 || size % width == 0) {
            out.emplace_back();
        }
    }
    return out;
}

class TerminalFaults : public ProgramTest {
protected:
    void run_plain(const RunOptions& options) {
        start(plain_search_path, options);
        open_with_count("12");
        answer_search_value("75");
    }
};

class SmallTerminals : public TerminalFaults, public ::testing::WithParamInterface<TerminalSize> {};

TEST_P(SmallTerminals, WrapAndScrollTheOutputWithinTheScreen) {
    // Answers from a pipe: on a screen this small the prompts themselves wrap.
    RunOptions options = piped("12\n75\n\n");
    options.rows = GetParam().rows;
    options.cols = GetParam().cols;
    start(plain_search_path, options);
    EXPECT_EQ(finish(), testing_support::exit_status(0));
    auto expected = expected_rows("plain_count_12_value_75.txt");
    expected.emplace_back(); // the Enter that ends the run
    EXPECT_EQ(transcript(), wrapped(expected, static_cast<std::size_t>(GetParam().cols)));
    expect_normal_colours(1, GetParam().rows);
    expect_terminal_handed_back();
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallTerminals,
                         ::testing::Values(TerminalSize{25, 40}, TerminalSize{5, 80}, TerminalSize{3, 71},
                                           TerminalSize{2, 20}, TerminalSize{2, 80}));

TEST_F(TerminalFaults, ANarrowTraceKeepsItsMarkersOnTheirRows) {
    RunOptions options;
    options.rows = 10;
    options.cols = 40;
    start(trace_search_path, options);
    open_with_count("6");
    answer_search_value("6");
    EXPECT_EQ(transcript(), wrapped(expected_rows("trace_count_6_value_6.txt"), 40));
    session().type("\r");
    EXPECT_EQ(finish(), testing_support::exit_status(0));
    expect_terminal_handed_back();
}

TEST_F(TerminalFaults, ASizeOf0x0IsTakenAs80x24) {
    RunOptions options;
    options.rows = 24;
    options.reported_rows_cols = std::pair{0, 0};
    run_plain(options);
    EXPECT_EQ(transcript(), expected_rows("plain_count_12_value_75.txt"));
    expect_normal_colours(1, 24);
    session().type("\r");
    EXPECT_EQ(finish(), testing_support::exit_status(0));
}

TEST_F(TerminalFaults, AWindowResizedDuringTheRunKeepsTheLayoutReadAtStart) {
    start(plain_search_path);
    open_with_count("12");
    session().resize_window(10, 40);
    answer_search_value("75");
    session().resize_window(50, 120);
    // The rows of 80 columns, from the top: the screen keeps 25 rows.
    const auto expected = expected_rows("plain_count_12_value_75.txt");
    ASSERT_TRUE(session().wait_until([&] {
        for (int row = 1; row <= 50; ++row) {
            if (screen().row(row) !=
                (row <= static_cast<int>(expected.size()) ? expected[static_cast<std::size_t>(row - 1)] : "")) {
                return false;
            }
        }
        return screen().cursor() == testing_support::Position{1, static_cast<int>(expected.size()) + 1};
    })) << screen().text();
    expect_normal_colours(1, 50);
    session().type("\r");
    EXPECT_EQ(finish(), testing_support::exit_status(0));
    expect_terminal_handed_back();
}

TEST_F(TerminalFaults, AClosedStandardInputIsTheEndOfInput) {
    RunOptions options;
    options.input = testing_support::Input::Closed;
    start(plain_search_path, options);
    EXPECT_EQ(finish(), testing_support::exit_status(106));
    EXPECT_EQ(screen().row(4), " Jumlah data :");
    EXPECT_EQ(screen().row(5).rfind("Runtime error 106 at 0x", 0), 0U) << screen().text();
    expect_terminal_handed_back();
}

class SignalsDuringOutput : public TerminalFaults, public ::testing::WithParamInterface<int> {};

TEST_P(SignalsDuringOutput, EndTheRunWithTheTerminalHandedBack) {
    // The longest trace; the signal follows the answer after a growing
    // delay, until one run has been cut in the middle of the narration.
    EXPECT_TRUE(signal_in_mid_narration(
        GetParam(), [&] { start(trace_search_path); },
        [&] {
            EXPECT_EQ(finish(), testing_support::killed_by(GetParam()));
            expect_terminal_handed_back();
        }));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalsDuringOutput, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         signal_name);

} // namespace
} // namespace e2e
