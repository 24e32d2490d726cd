// Job control and signals as a shell and its user meet them: stopping and
// continuing, jobs in the background, signals while the terminal does not
// read, and every signal that ends a process.
#include "program_session.hpp"

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace e2e {
namespace {

// What a user sees: every cell's character and colours, and the cursor.
struct Snapshot {
    std::vector<std::string> rows;
    std::vector<std::pair<int, int>> colours;
    testing_support::Position cursor;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
Snapshot snapshot(const VtermScreen& screen) {
    Snapshot shot{{}, {}, screen.cursor()};
    for (int row = 1; row <= screen.rows(); ++row) {
        shot.rows.push_back(screen.row(row));
        for (int col = 1; col <= screen.cols(); ++col) {
            const auto cell = screen.cell(col, row);
            shot.colours.emplace_back(cell.fg, cell.bg);
        }
    }
    return shot;
}

class JobTest : public ProgramTest {
protected:
    // As `kill %1` does to a stopped job: SIGTERM, then SIGCONT so that it
    // can act on it. It ends by the signal, the terminal in the shell's mode.
    void expect_ended_by_kill() {
        session().send_signal(SIGTERM);
        session().send_signal(SIGCONT);
        EXPECT_EQ(finish(), testing_support::killed_by(SIGTERM));
        EXPECT_TRUE(testing_support::same_mode(session().terminal_mode(), testing_support::cooked_mode()));
    }

    // Stops the program, lets the shell use the terminal, continues it in
    // the foreground, and expects the screen exactly as it was.
    void stop_and_continue() {
        const Snapshot before = snapshot(screen());
        session().send_signal(SIGTSTP);
        expect_stopped_by(SIGTSTP);
        job().shell_writes(shell_lines());
        ASSERT_TRUE(session().wait_for_text("$ fg"));
        job().continue_in_foreground();
        EXPECT_TRUE(session().wait_until([&] { return snapshot(screen()) == before; }))
            << "after continuing:\n"
            << screen().text() << "before:\n"
            << testing::PrintToString(before.rows);
    }
};

class JobControl : public JobTest, public ::testing::WithParamInterface<Program> {
protected:
    [[nodiscard]] static const std::string& program() { return GetParam().path; }
};

TEST_P(JobControl, StoppedAtAPromptHandsTheTerminalBackAndContinuesAsIfNothingHappened) {
    RunOptions options;
    options.rows = 150; // the whole trace on the screen
    start_job(program(), Job::Foreground, options);
    open_with_count("12");
    stop_and_continue();
    // Raw mode again: the answer echoes once, Left works, rows stay in place.
    session().type("57\x1b[D\x1b[D"
                   "7\r");
    ASSERT_TRUE(session().wait_until([&] { return result_complete(screen()); })) << screen().text();
    EXPECT_TRUE(screen().shows(" Data yang akan dicari : 77")) << screen().text();
    EXPECT_TRUE(screen().shows("    :: Data ditemukan pada indeks ke-4")) << screen().text();
    // And once more at the closing pause.
    stop_and_continue();
    end_at_the_closing_pause();
}

TEST_P(JobControl, StartedInTheBackgroundWaitsStoppedUntilBroughtToTheForeground) {
    start_job(program(), Job::Background);
    expect_stopped_by(SIGTTOU);
    // Nothing written before it has the terminal; then the cursor's black
    // before the first prompt.
    EXPECT_EQ(session().received(), "");
    job().continue_in_foreground();
    open_with_count("6");
    EXPECT_LT(session().received().find(cursor_black), session().received().find(" Jumlah data : "));
    find_and_end("6", 3);
}

TEST_P(JobControl, ABackgroundJobEndsBySIGTERM) {
    // As `program &` then `kill %1`.
    start_job(program(), Job::Background);
    expect_stopped_by(SIGTTOU);
    expect_ended_by_kill();
}

TEST_P(JobControl, AStoppedJobEndsBySIGTERM) {
    start_job(program(), Job::Foreground);
    open_with_count("12");
    session().send_signal(SIGTSTP);
    expect_stopped_by(SIGTSTP);
    expect_ended_by_kill();
}

TEST_P(JobControl, ContinuedInTheBackgroundStopsAgainAtTheNextRead) {
    start_job(program(), Job::Foreground);
    open_with_count("12");
    session().send_signal(SIGTSTP);
    expect_stopped_by(SIGTSTP);
    // It writes nothing in the background.
    const std::size_t before = session().received().size();
    job().continue_in_background();
    expect_stopped_by(SIGTTIN);
    EXPECT_EQ(session().received().size(), before) << session().received().substr(before);
    job().continue_in_foreground();
    find_and_end("75", 8);
}

TEST_P(JobControl, ASignalIgnoredAtTheStartStaysIgnored) {
    RunOptions options;
    options.ignored_signals = {SIGHUP}; // as nohup starts it
    start(program(), options);
    open_with_count("6");
    session().send_signal(SIGHUP);
    find_and_end("6", 3);
}

// Every signal blocked by the parent, as the mask is kept across exec: the
// programs let in those they handle.
std::vector<int> every_signal() {
    std::vector<int> signals;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            signals.push_back(sig);
        }
    }
    return signals;
}

TEST_P(JobControl, SignalsBlockedByTheParentAreLetIn) {
    for (const int sig : {SIGINT, SIGTERM, SIGWINCH}) {
        SCOPED_TRACE(strsignal(sig));
        RunOptions options;
        options.blocked_signals = every_signal();
        start(program(), options);
        open_with_count("6");
        if (sig == SIGWINCH) {
            const std::size_t before = session().received().size();
            session().resize_window(20, 60);
            EXPECT_TRUE(session().wait_until([&] { return session().received().size() > before; }))
                << "no repaint after the resize";
            session().resize_window(25, 80);
            find_and_end("6", 3);
            continue;
        }
        if (sig == SIGINT) {
            session().type("\x03");
        } else {
            session().send_signal(sig);
        }
        EXPECT_EQ(finish(), testing_support::killed_by(sig));
        expect_terminal_handed_back();
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, JobControl, ::testing::ValuesIn(programs), program_name);

TEST_F(JobTest, StoppedInTheMiddleOfTheTraceFinishesWithTheSameScreen) {
    // The last screen of an undisturbed run, to compare with.
    start(trace_search_path);
    open_with_count("12");
    answer_search_value("5");
    const Snapshot undisturbed = snapshot(screen());

    // The stop follows the answer after a growing delay, until one run has
    // been stopped in the middle of the narration.
    EXPECT_TRUE(signal_in_mid_narration(
        SIGTSTP, [&] { start_job(trace_search_path, Job::Foreground); }, [&] { expect_stopped_by(SIGTSTP); },
        [&] {
            job().shell_writes(shell_lines());
            job().continue_in_foreground();
            ASSERT_TRUE(session().wait_until([&] { return snapshot(screen()) == undisturbed; })) << screen().text();
            end_at_the_closing_pause();
        }));
}

TEST_F(JobTest, ContinuedInTheBackgroundAfterSIGSTOPLeavesTheShellsModeAlone) {
    start_job(plain_search_path, Job::Foreground);
    open_with_count("12");
    session().send_signal(SIGSTOP); // not caught: the terminal stays raw
    ASSERT_EQ(job().wait_stopped(), SIGSTOP);
    // The shell reads its next command in a mode of its own, as a line
    // editor does, while the job goes on in the background up to its read.
    termios editing = testing_support::cooked_mode();
    editing.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    session().set_terminal_mode(editing);
    job().continue_in_background();
    ASSERT_EQ(job().wait_stopped(), SIGTTIN);
    EXPECT_TRUE(testing_support::same_mode(job().mode_at_stop(), editing));
    job().continue_in_foreground();
    find_and_end("75", 8);
}

TEST_F(JobTest, AfterSIGSTOPTheProgramTakesTheTerminalBackInTheForeground) {
    start_job(plain_search_path, Job::Foreground);
    open_with_count("12");
    session().send_signal(SIGSTOP); // not caught: the shell sets its own mode
    ASSERT_EQ(job().wait_stopped(), SIGSTOP);
    job().shell_writes(shell_lines());
    job().continue_in_foreground();
    ASSERT_TRUE(session().wait_until([&] {
        return (session().terminal_mode().c_lflag & (ICANON | ECHO)) == 0 && session().waiting_for_key() &&
               screen().row(11) == " Data yang akan dicari :";
    })) << session().process_state()
        << "\n"
        << screen().text();
    find_and_end("75", 8);
}

TEST_F(JobTest, TheModeTheShellLeavesAtAStopIsTheOneHandedBack) {
    start_job(plain_search_path, Job::Foreground);
    open_with_count("12");
    session().send_signal(SIGTSTP);
    expect_stopped_by(SIGTSTP);
    // The user changes the erase key while the job is stopped (stty erase ^H).
    termios changed = testing_support::cooked_mode();
    changed.c_cc[VERASE] = 8;
    session().set_terminal_mode(changed);
    job().continue_in_foreground();
    answer_search_value("75");
    session().type("\r");
    EXPECT_EQ(finish(), testing_support::exit_status(0));
    EXPECT_TRUE(testing_support::same_mode(session().terminal_mode(), changed));
}

TEST_F(JobTest, WithoutAControllingTerminalAStopThatNeverHappensLeavesTheProgramInCharge) {
    // As `setsid plain_search` on a terminal: no job control, and the
    // system discards the stop.
    RunOptions options;
    options.controlling_terminal = false;
    start(plain_search_path, options);
    open_with_count("12");
    session().send_signal(SIGTSTP);
    // Raw mode once the stop has been looked at (by the first key at the
    // latest), and the program's own editing: Left twice, then a digit.
    session().type("5");
    ASSERT_TRUE(session().wait_until([&] {
        return screen().shows(" Data yang akan dicari : 5") && session().unread_input() == 0 &&
               session().waiting_for_key();
    })) << session().process_state();
    EXPECT_EQ(session().terminal_mode().c_lflag & (ICANON | ECHO), 0U) << session().process_state();
    session().type("7\x1b[D\x1b[D"
                   "7\r");
    ASSERT_TRUE(session().wait_until([&] { return result_complete(screen()); })) << screen().text();
    EXPECT_TRUE(screen().shows(" Data yang akan dicari : 77")) << screen().text();
    EXPECT_TRUE(screen().shows("    :: Data ditemukan pada indeks ke-4")) << screen().text();
    end_at_the_closing_pause();
}

class OutputBlocked : public ProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(OutputBlocked, ASignalEndsTheProgramWithinASecond) {
    // Nobody reading: the program blocks in writing its first screen.
    start(trace_search_path, larger_than_the_buffers());
    ASSERT_TRUE(wait_blocked_in_writing(std::chrono::milliseconds(200)));
    const auto sent = std::chrono::steady_clock::now();
    session().send_signal(GetParam());
    EXPECT_EQ(session().wait_exit_unread(std::chrono::seconds(1)), testing_support::killed_by(GetParam()));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
    EXPECT_TRUE(testing_support::same_mode(session().terminal_mode(), testing_support::cooked_mode()));
}

INSTANTIATE_TEST_SUITE_P(Signals, OutputBlocked, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT), signal_name);

} // namespace
} // namespace e2e
