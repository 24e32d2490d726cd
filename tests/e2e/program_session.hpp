// What the end-to-end tests of both programs share: running a program in a
// pseudo-terminal, answering its prompts, and checking the screen the way
// a student would see it.
#pragma once

#include "expected_screens.hpp"
#include "pty_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace e2e {

using testing_support::Ending;
using testing_support::Job;
using testing_support::JobSession;
using testing_support::PtySession;
using testing_support::RunOptions;
using testing_support::TerminalSession;
using testing_support::VtermScreen;

// The programs under test: those of this build, or others (a cross build,
// an installed package) named by PLAIN_SEARCH and TRACE_SEARCH.
inline std::string program_path(const char* variable, const char* built) {
    const char* given = std::getenv(variable); // NOLINT(concurrency-mt-unsafe): read before any thread starts
    return given != nullptr && *given != '\0' ? given : built;
}
inline const std::string plain_search_path = program_path("PLAIN_SEARCH", built_paths::plain_search);
inline const std::string trace_search_path = program_path("TRACE_SEARCH", built_paths::trace_search);

// The command words that go before a program's file to start it, from
// PROGRAM_LAUNCHER split at blanks: an emulator for a cross build, such as
// "qemu-arm-static -cpu arm1176". The paths above stay the programs' own
// files, for what reads them (addr2line).
inline std::vector<std::string> launcher_words() {
    const char* given = std::getenv("PROGRAM_LAUNCHER"); // NOLINT(concurrency-mt-unsafe): read before any thread starts
    std::vector<std::string> words;
    std::istringstream in(given != nullptr ? given : "");
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}
inline const std::vector<std::string> program_launcher = launcher_words();
inline std::vector<std::string> launch_command(const std::string& program) {
    std::vector<std::string> command = program_launcher;
    command.push_back(program);
    return command;
}
// qemu's user-mode emulator, which keeps some of the host's real-time
// signals for itself.
inline const bool launched_by_qemu =
    !program_launcher.empty() && program_launcher.front().find("qemu-") != std::string::npos;

// Both programs, for the tests that hold for each of them.
struct Program {
    const char* name;
    std::string path;
};
inline void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }
inline std::string program_name(const ::testing::TestParamInfo<Program>& info) { return info.param.name; }
inline const Program programs[] = {{"plain_search", plain_search_path}, {"trace_search", trace_search_path}};

// A terminal's size, for tables of cases.
struct TerminalSize {
    int rows;
    int cols;
};
inline void PrintTo(const TerminalSize& size, std::ostream* os) { *os << size.cols << "x" << size.rows; }

// A signal's short name, for parameterised test names.
inline std::string signal_name(const ::testing::TestParamInfo<int>& signal) { return sigabbrev_np(signal.param); }

// What a shell shows while a job is stopped, in the terminal's own colours:
// with 30 commands, enough lines to scroll the screen.
inline std::string shell_lines(int commands = 30) {
    std::string text = "\r\n[1]+  Stopped                 program\r\n";
    for (int k = 0; k < commands; ++k) {
        text += "$ ls\r\nfile" + std::to_string(k) + "\r\n";
    }
    return text + "$ fg\r\n";
}

inline RunOptions piped(std::string input) {
    RunOptions options;
    options.input = testing_support::Input::Pipe;
    options.piped_input = std::move(input);
    return options;
}
inline RunOptions stdout_to_file() {
    RunOptions options;
    options.output = testing_support::Output::File;
    return options;
}

// A screen far larger than the terminal's buffers: a terminal that reads
// nothing keeps the program waiting in writing its first screen.
inline RunOptions larger_than_the_buffers() {
    RunOptions options;
    options.rows = 300;
    options.cols = 500;
    return options;
}

// The cursor's colour that the programs set while they have the terminal.
inline constexpr std::string_view cursor_black = "\x1b]12;#000000\x07";

class ProgramTest : public ::testing::Test {
protected:
    // The program straight from the test; direct() is then its session.
    PtySession& start(const std::string& program, const RunOptions& options = {}) {
        auto started = std::make_unique<PtySession>(launch_command(program), options);
        direct_ = started.get();
        job_ = nullptr;
        session_ = std::move(started);
        return *direct_;
    }
    // A command that runs the program, such as a shell around it.
    PtySession& start_command(const std::vector<std::string>& command, const RunOptions& options = {}) {
        auto started = std::make_unique<PtySession>(command, options);
        direct_ = started.get();
        job_ = nullptr;
        session_ = std::move(started);
        return *direct_;
    }
    // The program as a job of a shell; job() is then its session.
    JobSession& start_job(const std::string& program, Job job, const RunOptions& options = {}) {
        auto started = std::make_unique<JobSession>(launch_command(program), job, options);
        job_ = started.get();
        direct_ = nullptr;
        session_ = std::move(started);
        return *job_;
    }
    TerminalSession& session() { return *session_; }
    PtySession& direct() { return *direct_; }
    JobSession& job() { return *job_; }
    VtermScreen& screen() { return session_->screen(); }

    // Types the answer and Enter, then waits for what must follow it.
    void answer(std::string_view text, std::string_view then_shown) {
        session_->type(std::string(text) + "\r");
        ASSERT_TRUE(session_->wait_for_text(then_shown)) << "waiting for \"" << then_shown << "\"\n" << screen().text();
    }

    // Types the value to search for and Enter, then waits until the
    // result stands complete above the cursor and the program waits for Enter.
    void answer_search_value(std::string_view value) {
        session_->type(std::string(value) + "\r");
        ASSERT_TRUE(session_->wait_until([&] { return result_complete(screen()); })) << "waiting for the result\n"
                                                                                     << screen().text();
    }

    // The opening dialogue up to the prompt for the value.
    void open_with_count(std::string_view count) {
        ASSERT_TRUE(session_->wait_for_text(" Jumlah data : ")) << screen().text();
        answer(count, " Data yang akan dicari : ");
    }

    // Answers the value prompt, expects the value found at the index, and
    // ends the run with Enter, the terminal handed back.
    void find_and_end(std::string_view value, int index) {
        answer_search_value(value);
        EXPECT_TRUE(screen().shows("    :: Data ditemukan pada indeks ke-" + std::to_string(index))) << screen().text();
        end_at_the_closing_pause();
    }
    // Enter at the closing pause: the run ends with status 0, the terminal
    // handed back.
    void end_at_the_closing_pause() {
        session_->type("\r");
        EXPECT_EQ(finish(), testing_support::exit_status(0));
        expect_terminal_handed_back();
    }

    // Waits, reading nothing, until the program has written and what it
    // wrote has stood unread and unchanged for the time: it waits in writing.
    bool wait_blocked_in_writing(std::chrono::milliseconds still_for) {
        std::size_t unread = 0;
        auto since = std::chrono::steady_clock::now();
        return TerminalSession::wait_unread_until([&] {
            const std::size_t now = session_->unread_output();
            if (now == 0 || now != unread) {
                unread = now;
                since = std::chrono::steady_clock::now();
                return false;
            }
            return std::chrono::steady_clock::now() - since >= still_for;
        });
    }

    Ending finish() {
        const auto ending = session_->wait_exit();
        EXPECT_TRUE(ending.has_value()) << "the program did not end\n" << screen().text();
        return ending.value_or(Ending{});
    }

    // Runs of the longest trace (12 items, 5 not among them), each started
    // by `start_run`, with the signal sent after the answer with a delay
    // that grows from run to run (none at first), until one run had its
    // narration cut in the middle: begun but not finished in what the
    // program had written when `after_signal` returned. `finish_run` then
    // ends each run. True once such a run came.
    bool signal_in_mid_narration(
        int signal, const std::function<void()>& start_run, const std::function<void()>& after_signal,
        const std::function<void()>& finish_run = [] {}) {
        for (int attempt = 0; attempt < 40 && !HasFailure(); ++attempt) {
            start_run();
            open_with_count("12");
            session_->type("5\r");
            std::this_thread::sleep_for(std::chrono::microseconds(100 * attempt));
            session_->send_signal(signal);
            after_signal();
            const auto& shown = session_->received();
            const bool cut_in_the_middle = shown.find(" Tracing : ") != std::string::npos &&
                                           shown.find("    :: Data tidak ditemukan.") == std::string::npos;
            finish_run();
            if (cut_in_the_middle) {
                return true;
            }
        }
        return false;
    }

    // The rows shown so far, with those scrolled off first.
    std::vector<std::string> transcript() { return screen().transcript(); }

    // Every cell on the rows black on light grey.
    void expect_normal_colours(int first_row, int last_row) {
        for (int row = first_row; row <= last_row; ++row) {
            for (int col = 1; col <= screen().cols(); ++col) {
                const auto cell = screen().cell(col, row);
                ASSERT_EQ(cell.bg, 7) << "background at " << col << "," << row;
                if (cell.text != " ") {
                    ASSERT_EQ(cell.fg, 0) << "foreground at " << col << "," << row;
                }
            }
        }
    }

    // For a job: stopped by the signal, with the terminal as the program
    // found it.
    void expect_stopped_by(int signal) {
        ASSERT_EQ(job().wait_stopped(), signal) << screen().text();
        EXPECT_TRUE(testing_support::same_mode(job().mode_at_stop(), testing_support::cooked_mode()));
    }

    // Every value row of a redraw of the table ("      D = |" on any row but
    // the opening's, row 7, unless that has scrolled off) has exactly the
    // columns `lit` highlighted, dark grey on black; every other cell is
    // black on light grey. Stops at the first wrong cell. Returns how many
    // redraws were seen.
    int expect_value_row_colours(const std::set<int>& lit, bool opening_shown) {
        int redraws = 0;
        for (int row = 1; row <= screen().rows(); ++row) {
            const bool redraw = screen().row(row).rfind("      D = |", 0) == 0 && (row != 7 || !opening_shown);
            redraws += redraw ? 1 : 0;
            for (int col = 1; col <= screen().cols(); ++col) {
                const auto cell = screen().cell(col, row);
                const bool highlighted = redraw && lit.contains(col);
                EXPECT_EQ(cell.bg, highlighted ? 0 : 7) << "background at " << col << "," << row << "\n"
                                                        << screen().text();
                if (cell.text != " " || highlighted) {
                    EXPECT_EQ(cell.fg, highlighted ? 8 : 0) << "foreground at " << col << "," << row << "\n"
                                                            << screen().text();
                }
                if (HasFailure()) {
                    return redraws;
                }
            }
        }
        return redraws;
    }

    // The terminal is back in the mode it was found in, and what is
    // written next shows in the terminal's own colours.
    void expect_terminal_handed_back() {
        EXPECT_TRUE(testing_support::same_mode(session_->terminal_mode(), testing_support::cooked_mode()));
        const auto at = screen().cursor();
        screen().feed("X");
        const auto cell = screen().cell(at.col, at.row);
        EXPECT_EQ(cell.text, "X");
        EXPECT_EQ(cell.fg, -1);
        EXPECT_EQ(cell.bg, -1);
    }

private:
    std::unique_ptr<TerminalSession> session_;
    PtySession* direct_ = nullptr;
    JobSession* job_ = nullptr;
};

} // namespace e2e
