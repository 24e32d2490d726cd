// The Windows build of both programs, run under wine in a pseudo-terminal
// and read back as on Linux: the opening dialogue, a found and a
// not-found result, and an answer that gives run-time error 106.
// WINDOWS_PROGRAMS names the folder that holds plain_search.exe and
// trace_search.exe (the unpacked zip, or the build of the programs that use
// the console's cell functions); wine's prefix comes from the environment
// (WINEPREFIX).
#include "expected_screens.hpp"
#include "pty_session.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

using testing_support::PtySession;
using testing_support::RunOptions;

constexpr std::chrono::milliseconds wine_patience{60000};

// Wine's console sets the terminal's mode only when the program first
// reads; keys typed at the first prompt would otherwise be echoed by the
// terminal itself, which no Windows console does.
RunOptions wine_terminal(int rows = 25) {
    RunOptions options;
    options.rows = rows;
    options.echo_off = true;
    return options;
}

std::vector<std::string> windows_program(const std::string& name) {
    const char* dir = std::getenv("WINDOWS_PROGRAMS"); // NOLINT(concurrency-mt-unsafe)
    if (dir == nullptr || *dir == '\0') {
        ADD_FAILURE() << "WINDOWS_PROGRAMS names no folder of Windows programs";
        return {"false"};
    }
    // Wine's own messages off, unless asked for.
    ::setenv("WINEDEBUG", "-all", 0); // NOLINT(concurrency-mt-unsafe): before any thread starts
    return {"wine", std::string(dir) + "/" + name + ".exe"};
}

// What the program wrote to standard error: the last line. Wine may write
// notices of its own before it (a missing 32-bit part, a new prefix).
std::string last_line(const std::string& text) {
    const std::size_t end = text.empty() ? 0 : text.size() - 1;
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return start == std::string::npos || end == 0 ? text : text.substr(start + 1);
}

using e2e::expected_rows;

// Answers the two prompts and waits until the result stands complete.
void answer(PtySession& session, const std::string& count, const std::string& value) {
    ASSERT_TRUE(session.wait_for_text(" Jumlah data : ", wine_patience)) << session.screen().text();
    session.type(count + "\r");
    ASSERT_TRUE(session.wait_for_text(" Data yang akan dicari : ", wine_patience)) << session.screen().text();
    session.type(value + "\r");
}

bool result_shown(PtySession& session) {
    return session.wait_until([&] { return e2e::result_complete(session.screen()); }, wine_patience);
}

TEST(UnderWine, PlainSearchShowsTheDialogueAndFindsTheValue) {
    PtySession session(windows_program("plain_search"), wine_terminal());
    answer(session, "12", "75");
    ASSERT_TRUE(result_shown(session)) << session.screen().text();
    EXPECT_EQ(session.screen().transcript(), expected_rows("plain_count_12_value_75.txt"));
    for (int col = 1; col <= 80; ++col) {
        EXPECT_EQ(session.screen().cell(col, 7).bg, 7) << col;
    }
    session.type("\r");
    EXPECT_EQ(session.wait_exit(wine_patience), testing_support::exit_status(0));
}

TEST(UnderWine, PlainSearchReportsAValueThatIsMissing) {
    PtySession session(windows_program("plain_search"), wine_terminal());
    answer(session, "2", "6");
    ASSERT_TRUE(result_shown(session)) << session.screen().text();
    EXPECT_EQ(session.screen().row(14), "    :: Data tidak ditemukan.");
    session.type("\r");
    EXPECT_EQ(session.wait_exit(wine_patience), testing_support::exit_status(0));
}

TEST(UnderWine, TraceSearchNarratesTheSearch) {
    PtySession session(windows_program("trace_search"), wine_terminal(100));
    answer(session, "6", "6");
    ASSERT_TRUE(result_shown(session)) << session.screen().text();
    EXPECT_EQ(session.screen().transcript(), expected_rows("trace_count_6_value_6.txt"));
    // Cell 3 holds the value: blank, 6, blank in dark grey on black.
    for (int col = 23; col <= 25; ++col) {
        EXPECT_EQ(session.screen().cell(col, 33).bg, 0) << col;
        EXPECT_EQ(session.screen().cell(col, 33).fg, 8) << col;
    }
    session.type("\r");
    EXPECT_EQ(session.wait_exit(wine_patience), testing_support::exit_status(0));
}

TEST(UnderWine, AnAnswerThatIsNotANumberGivesRunTimeError106) {
    PtySession session(windows_program("trace_search"), wine_terminal());
    answer(session, "12", "abc");
    EXPECT_EQ(session.wait_exit(wine_patience), testing_support::exit_status(106));
    EXPECT_TRUE(std::regex_match(session.screen().row(12), std::regex("Runtime error 106 at 0x[0-9A-F]{8}")))
        << session.screen().text();
    EXPECT_TRUE(std::regex_match(session.screen().row(13), std::regex("  0x[0-9A-F]{8}")));
    EXPECT_TRUE(std::regex_match(session.screen().row(14), std::regex("  0x[0-9A-F]{8}")));
}

TEST(UnderWine, CtrlCEndsTheProgramWithTheColoursHandedBack) {
    PtySession session(windows_program("plain_search"), wine_terminal());
    ASSERT_TRUE(session.wait_for_text(" Jumlah data : ", wine_patience)) << session.screen().text();
    session.type("12\r");
    ASSERT_TRUE(session.wait_for_text(" Data yang akan dicari : ", wine_patience)) << session.screen().text();
    session.type("\x03");
    // STATUS_CONTROL_C_EXIT, of which wine passes on the low byte.
    EXPECT_EQ(session.wait_exit(wine_patience), testing_support::exit_status(0x3A));
    const auto at = session.screen().cursor();
    session.screen().feed("X");
    EXPECT_EQ(session.screen().cell(at.col, at.row).bg, -1);
    EXPECT_EQ(session.screen().cell(at.col, at.row).fg, -1);
}

TEST(UnderWine, WithoutAConsoleBothSaySoAndEndWithStatus1) {
    for (const char* name : {"plain_search", "trace_search"}) {
        const auto run = testing_support::run_without_terminal(windows_program(name));
        EXPECT_EQ(run.ending, testing_support::exit_status(1)) << name;
        EXPECT_EQ(last_line(run.err), "No way to get the console handle\r\n") << name << ": " << run.err;
    }
}

} // namespace
