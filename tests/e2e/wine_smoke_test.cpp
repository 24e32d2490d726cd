// The Windows build of both programs, run under wine in a pseudo-terminal
// and read back as on Linux: the opening dialogue, a found and a
// not-found result, and an answer that gives run-time error 106.
// Through a stand-in for a Windows shell (console_probe), they also run on
// a buffer taller than the window, in a window away from the cursor, with
// keys given as the console's input events, and end by Ctrl+C (also in the
// middle of output), abort, an uncaught exception, a crash or exit(), each
// with the console's own state read back afterwards as a shell would find
// it.
// WINDOWS_PROGRAMS names the folder that holds plain_search.exe and
// trace_search.exe (the unpacked zip, or the build of the programs that use
// the console's cell functions), WINDOWS_TEST_TOOLS the one that holds
// console_probe.exe and console_exercise.exe; wine's prefix comes from the
// environment (WINEPREFIX).
#include "expected_screens.hpp"
#include "pty_session.hpp"
#include "text_patterns.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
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

// The path of a program in the folder that `variable` names.
std::string program_in(const char* variable, const std::string& name) {
    const char* dir = std::getenv(variable); // NOLINT(concurrency-mt-unsafe)
    if (dir == nullptr || *dir == '\0') {
        ADD_FAILURE() << variable << " names no folder of Windows programs";
        return "/nonexistent/" + name + ".exe";
    }
    // Wine's own messages off, unless asked for.
    ::setenv("WINEDEBUG", "-all", 0); // NOLINT(concurrency-mt-unsafe): before any thread starts
    return std::string(dir) + "/" + name + ".exe";
}

// How wine is started: with the address space laid out the same each time.
// Debian's wine comes without its preloader, which would keep the part of
// the address space that Windows programs need free before anything else is
// mapped. With address randomization the loader's heap now and then lands
// there (in about one run of these tests in fifty), and that wine process
// dies as it starts: silently with exit status 1 when wine's messages are
// off ("failed to map the shared user data" when they are on), or, for a
// child, as CreateProcess failing with error 1359.
const std::vector<std::string> wine_command = {"setarch", "-R", "wine"};

std::vector<std::string> windows_program(const std::string& name) {
    std::vector<std::string> command = wine_command;
    command.push_back(program_in("WINDOWS_PROGRAMS", name));
    return command;
}

// What the program wrote to standard error: the last line. Wine may write
// notices of its own before it (a missing 32-bit part, a new prefix).
std::string last_line(const std::string& text) {
    const std::size_t end = text.empty() ? 0 : text.size() - 1;
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return start == std::string::npos || end == 0 ? text : text.substr(start + 1);
}

// A file's path as a Windows program under wine names it.
std::string windows_path(const std::string& path) { return "Z:" + path; }

// The text of a row without the escape sequences in it. Wine's console keeps
// the sequences that the terminal path writes as cells of text (and passes
// them on to the terminal as they are, so that the terminal shows the
// screen right): they are wine's, not ours.
using testing_support::without_sequences;

// Rows to compare with a buffer: as they are, or, where wine kept the
// sequences as text (and so the blanks a cursor move skips are not there),
// without their leading blanks.
std::vector<std::string> comparable(std::vector<std::string> rows, bool holds_sequences) {
    if (holds_sequences) {
        for (auto& row : rows) {
            row.erase(0, std::min(row.find_first_not_of(' '), row.size()));
        }
    }
    return rows;
}

// What console_probe found after the program had ended (see
// tests/windows/console_probe.cpp for the report's lines).
struct ProbeReport {
    unsigned long exit_code = 0;
    std::string before;
    std::string after;
    int buffer_rows = 0;
    int window_top = 0;
    int window_bottom = 0;
    int cursor_x = -1;
    int cursor_y = -1;
    std::vector<std::string> rows;    // as the cells hold them
    std::vector<std::string> colours; // attribute runs, "70x80"
    bool holds_sequences = false;
    std::string failure; // what the probe itself could not do

    // The rows as they show, without wine's cells of escape sequences.
    [[nodiscard]] std::vector<std::string> shown_rows() const {
        std::vector<std::string> shown;
        for (const auto& row : rows) {
            shown.push_back(without_sequences(row));
        }
        return shown;
    }
    // The cursor's column as it shows.
    [[nodiscard]] int shown_cursor_x() const {
        const auto& row = rows.at(static_cast<std::size_t>(cursor_y));
        return static_cast<int>(without_sequences(row.substr(0, static_cast<std::size_t>(cursor_x))).size());
    }
};

ProbeReport read_report(const std::string& path) {
    ProbeReport report;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "failed") {
            report.failure = line;
        } else if (key == "exit") {
            words >> report.exit_code;
        } else if (key == "before" || key == "after") {
            (key == "before" ? report.before : report.after) = line.substr(key.size() + 1);
        } else if (key == "buffer") {
            int columns = 0;
            words >> columns >> report.buffer_rows;
        } else if (key == "window") {
            words >> report.window_top >> report.window_bottom;
        } else if (key == "cursor") {
            words >> report.cursor_x >> report.cursor_y;
        } else if (key == "row") {
            int number = 0;
            words >> number;
            const std::size_t text = line.find(' ', 4);
            report.rows.push_back(text == std::string::npos ? "" : line.substr(text + 1));
            report.holds_sequences = report.holds_sequences || report.rows.back().find('\x1b') != std::string::npos;
        } else if (key == "colours") {
            int number = 0;
            words >> number;
            std::string rest;
            std::getline(words, rest);
            report.colours.push_back(rest.substr(rest.find_first_not_of(' ')));
        }
    }
    return report;
}

// A run of a program on the console that console_probe sets up, and the
// report of what it found afterwards.
class ProbedRun {
public:
    // `options` are console_probe's, `program` the Windows program with
    // its arguments.
    ProbedRun(const std::vector<std::string>& options, const std::vector<std::string>& program,
              const std::vector<std::string>& environment = {})
        : report_path_(::testing::TempDir() + "console_probe_XXXXXX") {
        const int fd = ::mkstemp(report_path_.data());
        ::close(fd);
        std::vector<std::string> command = {"env"};
        command.insert(command.end(), environment.begin(), environment.end());
        command.insert(command.end(), wine_command.begin(), wine_command.end());
        command.push_back(program_in("WINDOWS_TEST_TOOLS", "console_probe"));
        command.insert(command.end(), options.begin(), options.end());
        command.push_back(windows_path(report_path_));
        command.push_back(windows_path(program.front()));
        command.insert(command.end(), program.begin() + 1, program.end());
        session_.emplace(command, wine_terminal());
    }
    ~ProbedRun() { ::unlink(report_path_.c_str()); }
    ProbedRun(const ProbedRun&) = delete;
    ProbedRun& operator=(const ProbedRun&) = delete;

    PtySession& session() { return *session_; }

    // Waits for the probe to end; its exit status is the program's, of
    // which wine passes on the low byte.
    ProbeReport finish() {
        const auto ending = session_->wait_exit(wine_patience);
        EXPECT_TRUE(ending.has_value()) << session_->screen().text();
        ProbeReport report = read_report(report_path_);
        if (ending) {
            EXPECT_EQ(*ending, testing_support::exit_status(static_cast<int>(report.exit_code & 0xFFU)));
        }
        EXPECT_EQ(report.failure, "");
        EXPECT_FALSE(report.rows.empty()) << "no report from console_probe; the screen shows\n"
                                          << session_->screen().text();
        return report;
    }

private:
    std::string report_path_;
    std::optional<PtySession> session_;
};

// The console as a shell leaves it: yellow on blue, a code page that is
// neither the console's first one nor UTF-8.
const std::vector<std::string> shell_console = {"--attribute", "1E", "--code-page", "850"};

// After the program, the shell finds the console as it was: colours, modes
// and code page.
void expect_console_handed_back(const ProbeReport& report) {
    EXPECT_EQ(report.after, report.before);
    EXPECT_EQ(report.before.rfind("attribute 1E ", 0), 0U) << report.before;
    EXPECT_NE(report.before.find(" code_page 850"), std::string::npos) << report.before;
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

// Cells of one row, from one column to another, in the colours given (a
// foreground of -1 is not looked at).
struct CellColours {
    int row = 0; // 0: none looked at
    int first_col = 0;
    int last_col = 0;
    int fg = -1;
    int bg = 0;
};

struct DialogueCase {
    const char* program;
    int rows;
    const char* count;
    const char* value;
    const char* transcript = nullptr; // the whole screen, from tests/e2e/expected
    int text_row = 0;                 // or one row of it
    const char* text = nullptr;
    CellColours colours{};
};
void PrintTo(const DialogueCase& c, std::ostream* os) {
    *os << c.program << ", " << c.count << " values, " << c.value << " sought";
}

class Dialogue : public ::testing::TestWithParam<DialogueCase> {};

// The dialogue to its result, as on Linux, and the end on Enter.
TEST_P(Dialogue, ShowsTheResultAndEndsOnEnter) {
    const DialogueCase& c = GetParam();
    PtySession session(windows_program(c.program), wine_terminal(c.rows));
    answer(session, c.count, c.value);
    ASSERT_TRUE(result_shown(session)) << session.screen().text();
    if (c.transcript != nullptr) {
        EXPECT_EQ(session.screen().transcript(), expected_rows(c.transcript));
    }
    if (c.text != nullptr) {
        EXPECT_EQ(session.screen().row(c.text_row), c.text);
    }
    for (int col = c.colours.first_col; c.colours.row != 0 && col <= c.colours.last_col; ++col) {
        EXPECT_EQ(session.screen().cell(col, c.colours.row).bg, c.colours.bg) << col;
        if (c.colours.fg >= 0) {
            EXPECT_EQ(session.screen().cell(col, c.colours.row).fg, c.colours.fg) << col;
        }
    }
    session.type("\r");
    EXPECT_EQ(session.wait_exit(wine_patience), testing_support::exit_status(0));
}

INSTANTIATE_TEST_SUITE_P(
    UnderWine, Dialogue,
    ::testing::Values(
        // The value found; the table's row in the programs' light grey.
        DialogueCase{"plain_search", 25, "12", "75", "plain_count_12_value_75.txt", 0, nullptr, {7, 1, 80, -1, 7}},
        DialogueCase{"plain_search", 25, "2", "6", nullptr, 14, "    :: Data tidak ditemukan.", {}},
        // The narration; cell 3 holds the value: blank, 6, blank in dark
        // grey on black.
        DialogueCase{"trace_search", 100, "6", "6", "trace_count_6_value_6.txt", 0, nullptr, {33, 23, 25, 8, 0}}));

TEST(UnderWine, AnAnswerThatIsNotANumberGivesRunTimeError106) {
    PtySession session(windows_program("trace_search"), wine_terminal());
    answer(session, "12", "abc");
    EXPECT_EQ(session.wait_exit(wine_patience), testing_support::exit_status(106));
    using testing_support::address_after;
    EXPECT_TRUE(address_after(session.screen().row(12), testing_support::error_line_lead)) << session.screen().text();
    EXPECT_TRUE(address_after(session.screen().row(13), testing_support::address_line_lead));
    EXPECT_TRUE(address_after(session.screen().row(14), testing_support::address_line_lead));
}

// The shell finds its console as it left it: colours, modes, code page.
TEST(UnderWine, CtrlCEndsTheProgramWithTheConsoleHandedBack) {
    ProbedRun run(shell_console, {program_in("WINDOWS_PROGRAMS", "plain_search")});
    PtySession& session = run.session();
    ASSERT_TRUE(session.wait_for_text(" Jumlah data : ", wine_patience)) << session.screen().text();
    session.type("12\r");
    ASSERT_TRUE(session.wait_for_text(" Data yang akan dicari : ", wine_patience)) << session.screen().text();
    session.type("\x03");
    const ProbeReport report = run.finish();
    EXPECT_EQ(report.exit_code, 0xC000013AUL); // STATUS_CONTROL_C_EXIT
    expect_console_handed_back(report);
}

struct TallBufferCase {
    int buffer_rows;
};
void PrintTo(const TallBufferCase& c, std::ostream* os) { *os << c.buffer_rows << " rows"; }

class TallBuffer : public ::testing::TestWithParam<TallBufferCase> {};

// A buffer of 300 rows behind the window of 25: the window moves down it
// as the trace goes on. One of 40: it reaches the end of the buffer, and
// then the rows move up in it. Either way the whole trace stays in the
// buffer, and the shell's prompt goes on the row below the closing Enter.
TEST_P(TallBuffer, TheTraceStaysWholeAndThePromptGoesBelowIt) {
    const int buffer_rows = GetParam().buffer_rows;
    ProbedRun run({"--buffer-rows", std::to_string(buffer_rows), "--attribute", "1E", "--prompt", "C:\\>"},
                  {program_in("WINDOWS_PROGRAMS", "trace_search")});
    PtySession& session = run.session();
    answer(session, "12", "5");
    ASSERT_TRUE(session.wait_for_text("    :: Data tidak ditemukan.", wine_patience)) << session.screen().text();
    session.type("\r");
    const ProbeReport report = run.finish();
    EXPECT_EQ(report.exit_code, 0UL);

    auto expected = expected_rows("trace_count_12_value_5.txt");
    expected.emplace_back(); // the closing Enter
    const auto prompt_row = static_cast<int>(std::min<std::size_t>(expected.size(), report.rows.size() - 1));
    expected.emplace_back("C:\\>");
    if (expected.size() > report.rows.size()) {
        expected.erase(expected.begin(), expected.end() - static_cast<std::ptrdiff_t>(report.rows.size()));
    }
    expected.resize(report.rows.size());
    EXPECT_EQ(report.buffer_rows, buffer_rows);
    EXPECT_EQ(comparable(report.shown_rows(), report.holds_sequences), comparable(expected, report.holds_sequences));
    EXPECT_EQ(report.cursor_y, prompt_row);
    EXPECT_EQ(report.shown_cursor_x(), 0);
    EXPECT_EQ(report.window_bottom, prompt_row);
    EXPECT_EQ(report.window_bottom - report.window_top, 24);
    if (!report.holds_sequences) {
        // The cells' own colours (where wine keeps the sequences as text
        // it keeps no colours either): the trace's, and the shell's prompt
        // on the row the trace left blank.
        for (int row = 0; row < prompt_row; ++row) {
            EXPECT_EQ(report.colours[static_cast<std::size_t>(row)], "70x80") << row;
        }
        EXPECT_EQ(report.colours[static_cast<std::size_t>(prompt_row)], "1Ex4 70x76");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TallBuffer, ::testing::Values(TallBufferCase{300}, TallBufferCase{40}));

struct ScrollCase {
    const char* output;
    int buffer_rows; // 0: the buffer is the window
};
void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.output << ", " << c.buffer_rows << " rows"; }

class Scrolling : public ::testing::TestWithParam<ScrollCase> {};

// 40 lines after a clear: the buffer keeps the last of them, whether the
// window moves, the rows move or the console itself scrolls for a line
// feed (as where it refuses to move the rows); the row scrolled in last is
// blank in the program's colours.
TEST_P(Scrolling, KeepsTheLastRowsOfTheRun) {
    std::vector<std::string> options = {"--attribute", "1E"};
    if (GetParam().buffer_rows > 0) {
        options.insert(options.end(), {"--buffer-rows", std::to_string(GetParam().buffer_rows)});
    }
    ProbedRun run(options, {program_in("WINDOWS_TEST_TOOLS", "console_exercise"), GetParam().output, "return"});
    const ProbeReport report = run.finish();
    EXPECT_EQ(report.exit_code, 0UL);
    std::vector<std::string> lines;
    for (int k = 1; k <= 40; ++k) {
        lines.push_back("line " + std::to_string(k));
    }
    lines.emplace_back(); // where the cursor waits
    const int rows = static_cast<int>(report.rows.size());
    if (std::ssize(lines) > rows) {
        lines.erase(lines.begin(), lines.end() - rows);
    }
    const int cursor_row = static_cast<int>(lines.size()) - 1;
    lines.resize(report.rows.size());
    EXPECT_EQ(report.shown_rows(), lines);
    EXPECT_EQ(report.cursor_y, cursor_row);
    EXPECT_EQ(report.shown_cursor_x(), 0);
    if (!report.holds_sequences) {
        for (int row = 0; row <= cursor_row; ++row) {
            EXPECT_EQ(report.colours[static_cast<std::size_t>(row)], "70x80") << row;
        }
    }
}

std::vector<ScrollCase> scroll_cases() {
    std::vector<ScrollCase> cases;
    for (const char* output : {"terminal", "sequences", "cells", "cells-line-feed"}) {
        for (const int rows : {0, 30, 300}) {
            cases.push_back({output, rows});
        }
    }
    return cases;
}
INSTANTIATE_TEST_SUITE_P(Outputs, Scrolling, ::testing::ValuesIn(scroll_cases()));

struct WayOutCase {
    const char* output;
    const char* ending;
    unsigned long exit_code;
    std::string message; // what the C++ runtime writes on its way out
};
void PrintTo(const WayOutCase& c, std::ostream* os) { *os << c.output << ", " << c.ending; }

class WaysOut : public ::testing::TestWithParam<WayOutCase> {};

// However the program ends, the shell finds its console as it left it.
TEST_P(WaysOut, HandTheConsoleBack) {
    // No debugger started for the crash: wine ends the program as Windows would.
    ProbedRun run(shell_console,
                  {program_in("WINDOWS_TEST_TOOLS", "console_exercise"), GetParam().output, GetParam().ending},
                  {"WINEDLLOVERRIDES=winedbg.exe=d"});
    const ProbeReport report = run.finish();
    EXPECT_EQ(report.exit_code, GetParam().exit_code);
    expect_console_handed_back(report);
    const auto shown = report.shown_rows();
    const auto line_40 = std::find(shown.begin(), shown.end(), "line 40");
    ASSERT_NE(line_40, shown.end()) << "the run did not get as far as its ending";
    if (!GetParam().message.empty()) {
        // Handed back before the message, which shows in the shell's colours.
        const auto row = static_cast<std::size_t>(line_40 - shown.begin()) + 1;
        ASSERT_LT(row, shown.size());
        EXPECT_EQ(shown[row], GetParam().message);
        if (!report.holds_sequences) {
            EXPECT_EQ(report.colours[row].substr(0, report.colours[row].find(' ')),
                      "1Ex" + std::to_string(GetParam().message.size()));
        }
    }
}

std::vector<WayOutCase> ways_out() {
    std::vector<WayOutCase> cases;
    for (const char* output : {"terminal", "sequences", "cells"}) {
        cases.push_back({output, "return", 0, ""});
        cases.push_back({output, "abort", 3, ""});
        cases.push_back({output, "throw", 3, "terminate called after throwing an instance of 'std::runtime_error'"});
        cases.push_back({output, "crash", 0xC000001DUL, ""}); // STATUS_ILLEGAL_INSTRUCTION
        cases.push_back({output, "exit", 3, ""});
    }
    return cases;
}
INSTANTIATE_TEST_SUITE_P(Endings, WaysOut, ::testing::ValuesIn(ways_out()));

struct InterruptCase {
    const char* output;
    int delay_ms; // from the first block on the screen to Ctrl+C
};
void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.output << ", " << c.delay_ms << " ms"; }

class Interrupted : public ::testing::TestWithParam<InterruptCase> {};

// The index of the last row that holds anything, -1 if none does.
int last_written_row(const std::vector<std::string>& rows) {
    for (auto row = std::ssize(rows) - 1; row >= 0; --row) {
        if (!rows[static_cast<std::size_t>(row)].empty()) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

// Ctrl+C while the program writes block after block of 12 lines, each block
// one output call: the console is handed back between two of them, and
// nothing is written after that. So the last block is whole, and on the
// cell path the cursor stands below it, where the next prompt goes; on the
// virtual-terminal path (which wine shows as text) the last text is the
// hand-back's own: CAN and SGR 0. The delays sweep the Ctrl+C through the
// output; they are what is tested, not a wait for a state.
TEST_P(Interrupted, NothingIsWrittenAfterTheHandBack) {
    ProbedRun run(shell_console, {program_in("WINDOWS_TEST_TOOLS", "console_exercise"), GetParam().output, "narrate"});
    PtySession& session = run.session();
    // Blocks go by faster than the screen is read: any of them shows that
    // the output is under way.
    ASSERT_TRUE(session.wait_for_text(" line 1", wine_patience)) << session.screen().text();
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().delay_ms));
    session.type("\x03");
    const ProbeReport report = run.finish();
    EXPECT_EQ(report.exit_code, 0xC000013AUL); // STATUS_CONTROL_C_EXIT
    expect_console_handed_back(report);
    const auto shown = report.shown_rows();
    const int last = last_written_row(shown);
    ASSERT_GT(last, 0);
    std::string end_of_buffer;
    for (auto row = static_cast<std::size_t>(last - 1); row < report.rows.size(); ++row) {
        end_of_buffer += report.rows[row] + "\n";
    }
    EXPECT_TRUE(testing_support::number_between(shown[static_cast<std::size_t>(last)], "block ", " line 12"))
        << end_of_buffer;
    if (std::string(GetParam().output) == "sequences") {
        ASSERT_TRUE(report.holds_sequences);
        const int last_cells = last_written_row(report.rows);
        EXPECT_EQ(last_cells, last + 1) << end_of_buffer;
        EXPECT_TRUE(report.rows[static_cast<std::size_t>(last_cells)].ends_with("\x18\x1b[0m")) << end_of_buffer;
    } else {
        EXPECT_FALSE(report.holds_sequences);
        EXPECT_EQ(report.cursor_y, last + 1) << end_of_buffer;
        EXPECT_EQ(report.cursor_x, 0);
    }
}

std::vector<InterruptCase> interrupt_cases() {
    std::vector<InterruptCase> cases;
    for (const char* output : {"cells", "sequences"}) {
        for (int delay = 1; delay <= 20; delay += 2) {
            cases.push_back({output, delay});
        }
    }
    return cases;
}
INSTANTIATE_TEST_SUITE_P(Paths, Interrupted, ::testing::ValuesIn(interrupt_cases()));

// The user scrolled back before starting the program: the window shows the
// top of a buffer of 200 rows, the cursor is on row 150 below the shell's
// earlier lines. The program's screen is where the cursor was, at the
// bottom of the window brought to it, and the shell's lines above it stay.
TEST(UnderWine, AWindowAwayFromTheCursorIsBroughtToIt) {
    constexpr int cursor_row = 150;
    ProbedRun run({"--buffer-rows", "200", "--cursor-row", std::to_string(cursor_row), "--attribute", "1E"},
                  {program_in("WINDOWS_PROGRAMS", "plain_search")});
    PtySession& session = run.session();
    answer(session, "12", "75");
    ASSERT_TRUE(result_shown(session)) << session.screen().text();
    session.type("\r");
    const ProbeReport report = run.finish();
    EXPECT_EQ(report.exit_code, 0UL);
    constexpr int top = cursor_row - 24;
    const auto shown = report.shown_rows();
    ASSERT_EQ(shown.size(), 200U);
    for (int row = 0; row < top; ++row) {
        EXPECT_EQ(shown[static_cast<std::size_t>(row)], "shell row " + std::to_string(row));
    }
    const auto expected = expected_rows("plain_count_12_value_75.txt");
    const std::vector<std::string> program_rows(shown.begin() + top,
                                                shown.begin() + top + static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(comparable(program_rows, report.holds_sequences), comparable(expected, report.holds_sequences));
    EXPECT_EQ(report.window_top, top);
    EXPECT_EQ(report.window_bottom, cursor_row);
    EXPECT_GE(report.cursor_y, top + static_cast<int>(expected.size()));
    EXPECT_LE(report.cursor_y, report.window_bottom);
}

// Alt held and 130 typed on the number pad gives é, which Windows delivers
// with the release of Alt: "7é5" is not a whole number.
TEST(UnderWine, AltNumpadCharactersAreKept) {
    ProbedRun run({"--keys", "12\\r7", "--alt-numpad", "130", "--keys", "5\\r\\r"},
                  {program_in("WINDOWS_PROGRAMS", "plain_search")});
    const ProbeReport report = run.finish();
    EXPECT_EQ(report.exit_code, 106UL);
    const auto shown = report.shown_rows();
    EXPECT_NE(std::find_if(shown.begin(), shown.end(),
                           [](const std::string& row) { return row.find("7é5") != std::string::npos; }),
              shown.end());
}

// Wine's console takes the virtual-terminal mode and reads it back set, but
// shows the sequences as text: the programs see that and write through the
// cell functions, so the buffer holds their text and colours, no sequences.
TEST(UnderWine, AVirtualTerminalModeThatDoesNotActIsNotUsed) {
    ProbedRun run(shell_console, {program_in("WINDOWS_PROGRAMS", "plain_search")});
    PtySession& session = run.session();
    answer(session, "12", "75");
    ASSERT_TRUE(result_shown(session)) << session.screen().text();
    session.type("\r");
    const ProbeReport report = run.finish();
    EXPECT_EQ(report.exit_code, 0UL);
    expect_console_handed_back(report);
    EXPECT_FALSE(report.holds_sequences);
    auto expected = expected_rows("plain_count_12_value_75.txt");
    expected.resize(report.rows.size());
    EXPECT_EQ(report.shown_rows(), expected);
    EXPECT_EQ(report.colours[0], "70x80");
}

// Redirected, the lines end as every text for Windows does.
TEST(UnderWine, RunTimeErrorLinesEndInCrLfInAFile) {
    RunOptions options = wine_terminal();
    options.output = testing_support::Output::File;
    PtySession session(windows_program("plain_search"), options);
    answer(session, "12", "abc");
    EXPECT_EQ(session.wait_exit(wine_patience), testing_support::exit_status(106));
    EXPECT_TRUE(testing_support::error_report(session.stdout_contents(), "\r\n")) << session.stdout_contents();
}

TEST(UnderWine, WithoutAConsoleBothSaySoAndEndWithStatus1) {
    for (const char* name : {"plain_search", "trace_search"}) {
        const auto run = testing_support::run_without_terminal(windows_program(name));
        EXPECT_EQ(run.ending, testing_support::exit_status(1)) << name;
        EXPECT_EQ(last_line(run.err), "No way to get the console handle\r\n") << name << ": " << run.err;
    }
}

} // namespace
