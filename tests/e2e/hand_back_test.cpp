// The terminal handed back right in the uncommon orders of events: a
// terminal with a high descriptor number, a terminal that is busy when a
// signal comes, signals that race each other and a continue after the
// end, a terminal resized while stopped, sizes no display has, the
// cursor's colour at every hand-back, and what the terminal answers when
// asked at start.
#include "program_session.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {
namespace {

using testing_support::Job;
using testing_support::Output;

constexpr std::string_view cursor_reset = "\x1b]112;\x07";

// The cursor colour the terminal is left with by the bytes: the program's
// black, or the terminal's own (also when nothing ever set it).
bool cursor_left_black(std::string_view bytes) {
    const auto black = bytes.rfind(cursor_black);
    const auto reset = bytes.rfind(cursor_reset);
    return black != std::string_view::npos && (reset == std::string_view::npos || reset < black);
}

bool raw(const termios& mode) { return (mode.c_lflag & (ICANON | ECHO)) == 0; }

// Where the bytes first show text, blanks too, while no background colour
// is set: after SGR 0, after SGR 49, or from the start, which follows a
// hand-back's reset. npos if they never do.
std::size_t first_text_in_terminal_colours(std::string_view bytes) {
    bool background_set = false;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte == 0x1b && at + 1 < bytes.size() && bytes[at + 1] == '[') {
            std::size_t end = at + 2;
            while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) {
                ++end;
            }
            if (end < bytes.size() && bytes[end] == 'm') {
                const std::string_view params = bytes.substr(at + 2, end - at - 2);
                std::size_t from = 0;
                while (from <= params.size()) {
                    const std::size_t semicolon = std::min(params.find(';', from), params.size());
                    const std::string_view param = params.substr(from, semicolon - from);
                    const int value = param.empty() ? 0 : std::stoi(std::string(param));
                    if (value == 0 || value == 49) {
                        background_set = false;
                    } else if ((value >= 40 && value <= 47) || (value >= 100 && value <= 107)) {
                        background_set = true;
                    }
                    from = semicolon + 1;
                }
            }
            at = end + 1;
        } else if (byte == 0x1b && at + 1 < bytes.size() && bytes[at + 1] == ']') {
            // An operating system command, to BEL or ST.
            std::size_t end = at + 2;
            while (end < bytes.size() && bytes[end] != '\x07' && bytes[end] != '\x1b') {
                ++end;
            }
            at = end < bytes.size() && bytes[end] == '\x1b' ? end + 2 : end + 1;
        } else if (byte == 0x1b) {
            at += 2;
        } else {
            const bool text = byte >= 0x20 && byte != 0x7f;
            if (text && !background_set) {
                return at;
            }
            ++at;
        }
    }
    return std::string_view::npos;
}

void spin_for(std::chrono::microseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
    }
}

class HandBack : public ProgramTest {
protected:
    // Every cell of the screen on the programs' light grey; stops at the
    // first that is not.
    void expect_every_cell_light_grey() {
        for (int row = 1; row <= screen().rows(); ++row) {
            for (int col = 1; col <= screen().cols(); ++col) {
                ASSERT_EQ(screen().cell(col, row).bg, 7) << col << "," << row;
            }
        }
    }
    // Continued in the foreground: raw mode again.
    void continue_and_take_back() {
        job().continue_in_foreground();
        ASSERT_TRUE(session().wait_until([&] { return raw(session().terminal_mode()); }));
    }
    // trace_search stopped by SIGTSTP while it waits to write the echo of
    // "75", typed into a terminal that is full.
    void stop_while_the_echo_waits() {
        start_job(trace_search_path, Job::Foreground);
        open_with_count("12");
        session().fill_output_until_not_writable();
        session().type("75\r");
        ASSERT_TRUE(session().wait_unread_until([&] { return session().unread_input() == 0; }));
        ASSERT_TRUE(wait_blocked_in_writing(std::chrono::milliseconds(20)));
        session().send_signal(SIGTSTP);
        ASSERT_TRUE(session().wait_until([&] { return session().stopped(); })) << session().process_state();
        expect_stopped_by(SIGTSTP);
    }
    // Continued in the foreground, the program writes in its colours from
    // the first byte to the result.
    void expect_the_programs_colours_after_continuing() {
        const std::size_t continued_at = session().received().size();
        job().continue_in_foreground();
        ASSERT_TRUE(session().wait_until([&] { return result_complete(screen()); })) << screen().text();
        const std::string_view after = std::string_view(session().received()).substr(continued_at);
        const std::size_t fault = first_text_in_terminal_colours(after);
        EXPECT_EQ(fault, std::string_view::npos) << testing::PrintToString(std::string(after.substr(0, fault + 40)));
    }
};

// A parent that leaks descriptors: the terminal opens as descriptor 1101.
RunOptions high_descriptor() {
    RunOptions options;
    options.output = Output::File;
    options.leaked_descriptors_up_to = 1100;
    return options;
}

class HighDescriptor : public HandBack, public ::testing::WithParamInterface<int> {};

TEST_P(HighDescriptor, ASignalEndsTheRunWithTheTerminalHandedBack) {
    start(plain_search_path, high_descriptor());
    open_with_count("12");
    session().send_signal(GetParam());
    EXPECT_EQ(finish(), testing_support::killed_by(GetParam()));
    expect_terminal_handed_back();
}

INSTANTIATE_TEST_SUITE_P(Signals, HighDescriptor, ::testing::Values(SIGINT, SIGTERM, SIGHUP), signal_name);

TEST_F(HandBack, AStopSignalWithAHighDescriptorLeavesTheRunGoingOn) {
    // Not a job: the system discards a stop for a process whose group has
    // no shell, once the program has handed the terminal back for it; the
    // program takes it again.
    start(plain_search_path, high_descriptor());
    open_with_count("12");
    session().send_signal(SIGTSTP);
    find_and_end("75", 8);
}

class KeyboardElsewhere : public HandBack, public ::testing::WithParamInterface<int> {};

TEST_P(KeyboardElsewhere, IsHandedBackAsWellAsTheScreensTerminal) {
    // Keys from a terminal other than the one that shows the screen: both
    // are raw while the program runs, and both are handed back at its end
    // (0: a normal end; else the signal that ends it).
    RunOptions options;
    options.keyboard_elsewhere = true;
    start(plain_search_path, options);
    ASSERT_TRUE(session().wait_for_text(" Jumlah data : ")) << screen().text();
    session().type_on_keyboard("12\r");
    ASSERT_TRUE(session().wait_for_text(" Data yang akan dicari : ")) << screen().text();
    EXPECT_EQ(session().keyboard_mode().c_lflag & (ICANON | ECHO), 0U);
    if (GetParam() == 0) {
        session().type_on_keyboard("75\r");
        ASSERT_TRUE(session().wait_for_text("    :: Data ditemukan pada indeks ke-8")) << screen().text();
        session().type_on_keyboard("\r");
        EXPECT_EQ(finish(), testing_support::exit_status(0));
    } else {
        session().send_signal(GetParam());
        EXPECT_EQ(finish(), testing_support::killed_by(GetParam()));
    }
    expect_terminal_handed_back();
    EXPECT_TRUE(testing_support::same_mode(session().keyboard_mode(), testing_support::cooked_mode()));
}

INSTANTIATE_TEST_SUITE_P(Signals, KeyboardElsewhere, ::testing::Values(0, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& ending) {
                             return ending.param == 0 ? std::string("end") : signal_name(ending);
                         });

class BusyTerminal : public HandBack, public ::testing::WithParamInterface<int> {};

TEST_P(BusyTerminal, GetsTheColourResetOnceItReadsAgain) {
    // The program blocks in writing its first screen while the terminal
    // reads nothing. (A wait that reads can find the buffers empty each time
    // it looks, on a busy machine, until it has read the whole screen.)
    start(trace_search_path, larger_than_the_buffers());
    ASSERT_TRUE(wait_blocked_in_writing(std::chrono::milliseconds(200)));
    session().send_signal(GetParam());
    // The terminal takes a moment before it reads again.
    spin_for(std::chrono::milliseconds(200));
    EXPECT_EQ(finish(), testing_support::killed_by(GetParam()));
    expect_terminal_handed_back();
    EXPECT_FALSE(cursor_left_black(session().received()));
    // The write it cut may have ended inside a sequence: CAN ends it.
    EXPECT_NE(session().received().find("\x18\x1b[0m"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, BusyTerminal, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT), signal_name);

struct LateSignals {
    const char* what;
    std::vector<int> signals;
};
void PrintTo(const LateSignals& c, std::ostream* os) { *os << c.what; }

class AfterTheLastHandBack : public HandBack, public ::testing::WithParamInterface<LateSignals> {};

TEST_P(AfterTheLastHandBack, NothingTakesTheTerminalAgain) {
    // The run-time error lines wait on a full standard output; the
    // terminal has been handed back for good before them.
    RunOptions options;
    options.output = Output::FullPipe;
    start(plain_search_path, options);
    open_with_count("3");
    session().type("nope\r");
    ASSERT_TRUE(session().wait_until([&] { return session().received().find(cursor_reset) != std::string::npos; }));
    for (const int signal : GetParam().signals) {
        session().send_signal(signal);
    }
    session().pump_for(std::chrono::milliseconds(50));
    direct().drain_stdout();
    EXPECT_EQ(finish(), testing_support::exit_status(106));
    expect_terminal_handed_back();
}

INSTANTIATE_TEST_SUITE_P(Signals, AfterTheLastHandBack,
                         ::testing::Values(LateSignals{"continue", {SIGCONT}},
                                           LateSignals{"stop and continue", {SIGTSTP, SIGCONT}}));

TEST_F(HandBack, AContinueRightBeforeAStopStillStopsWithTheTerminalHandedBack) {
    // CONT then TSTP, 0 to 150 microseconds apart: the continue's handler
    // takes the terminal while the stop waits its turn.
    start_job(plain_search_path, Job::Foreground);
    open_with_count("12");
    for (int attempt = 0; attempt < 300 && !HasFailure(); ++attempt) {
        session().send_signal(SIGCONT);
        spin_for(std::chrono::microseconds(attempt / 2));
        session().send_signal(SIGTSTP);
        expect_stopped_by(SIGTSTP);
        continue_and_take_back();
    }
    find_and_end("75", 8);
}

class StopSignal : public HandBack, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignal, AContinueThatComesWhileTheStopIsHandledIsNotLost) {
    // The stop then CONT, 0 to 198 microseconds apart: whether the program
    // stopped before the continue or not, it does not stay stopped. (TTIN
    // and TTOU come from the terminal as a rule; sent here by hand, their
    // handler hands the terminal back and takes it again, as the program
    // is in the foreground.)
    const int stop_signal = GetParam();
    start_job(plain_search_path, Job::Foreground);
    open_with_count("12");
    for (int attempt = 0; attempt < 100 && !HasFailure(); ++attempt) {
        (void)job().take_job_events();
        session().send_signal(stop_signal);
        spin_for(std::chrono::microseconds(2 * attempt));
        session().send_signal(SIGCONT);
        // The shell has seen every stop and continue there is: the last is
        // not the stop by the signal. (A continue followed at once by a stop
        // at the read, from the background, is told as that stop alone.)
        std::optional<bool> has_terminal = job().job_has_terminal();
        ASSERT_TRUE(has_terminal.has_value());
        const auto events = job().take_job_events();
        ASSERT_TRUE(events.empty() || events.back() != std::pair('S', stop_signal))
            << "attempt " << attempt << ": left stopped\n"
            << screen().text();
        // A shell that took the terminal at the stop gives it back: the job
        // goes on in the background until then, or stops at its read.
        for (int fg = 0; !*has_terminal && fg < 3; ++fg) {
            job().continue_in_foreground();
            has_terminal = job().job_has_terminal();
            ASSERT_TRUE(has_terminal.has_value());
        }
        ASSERT_TRUE(*has_terminal);
        // Each key is typed once the program has the terminal in raw mode and
        // waits for it, having read all before: never into the shell's mode.
        const auto waiting = [&] {
            return raw(session().terminal_mode()) && session().unread_input() == 0 && session().waiting_for_key();
        };
        ASSERT_TRUE(session().wait_until(waiting))
            << "attempt " << attempt << ": " << session().process_state() << ", events "
            << testing::PrintToString(events) << " then " << testing::PrintToString(job().take_job_events()) << "\n"
            << screen().text();
        session().type("x");
        ASSERT_TRUE(session().wait_until([&] { return screen().shows(" Data yang akan dicari : x") && waiting(); }))
            << "attempt " << attempt << "\n"
            << screen().text();
        session().type("\x7f");
        ASSERT_TRUE(session().wait_until([&] { return screen().cursor().col == 26 && waiting(); }))
            << "attempt " << attempt << "\n"
            << screen().text();
    }
    answer_search_value("75");
    EXPECT_TRUE(screen().shows("    :: Data ditemukan pada indeks ke-8")) << screen().text();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTSTP, SIGTTIN, SIGTTOU), signal_name);

class TerminalStopSignal : public HandBack, public ::testing::WithParamInterface<int> {};

TEST_P(TerminalStopSignal, HandsTheColoursBackAndTakesThemAgain) {
    // Sent by hand to the job in the foreground, TTIN or TTOU is handled as
    // from the terminal: the terminal is handed back, colours too, and at
    // once taken again (no stop in the foreground); the next bytes carry
    // the cursor's black again.
    start_job(plain_search_path, Job::Foreground);
    open_with_count("12");
    const std::size_t before = session().received().size();
    session().send_signal(GetParam());
    const std::string reset = "\x1b[0m" + std::string(cursor_reset);
    ASSERT_TRUE(session().wait_until([&] { return session().received().find(reset, before) != std::string::npos; }))
        << testing::PrintToString(session().received().substr(before));
    ASSERT_TRUE(session().wait_until([&] { return raw(session().terminal_mode()) && session().waiting_for_key(); }));
    answer_search_value("75");
    const std::size_t reset_at = session().received().find(reset, before);
    EXPECT_NE(session().received().find(cursor_black, reset_at), std::string::npos);
    EXPECT_TRUE(screen().shows("    :: Data ditemukan pada indeks ke-8")) << screen().text();
    end_at_the_closing_pause();
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalStopSignal, ::testing::Values(SIGTTIN, SIGTTOU), signal_name);

TEST_F(HandBack, AStopInTheLastWriteBeforeAReadIsPaintedOverOnContinuing) {
    // The final screen of an undisturbed run, to compare with.
    start(plain_search_path);
    open_with_count("12");
    answer_search_value("75");
    const std::string undisturbed = screen().text();
    const auto cursor = screen().cursor();

    // The stop follows the answer after a growing delay, through the
    // program's last output and into its read.
    for (int attempt = 0; attempt < 60 && !HasFailure(); ++attempt) {
        start_job(plain_search_path, Job::Foreground);
        open_with_count("12");
        session().type("75\r");
        spin_for(std::chrono::microseconds(25 * attempt));
        session().send_signal(SIGTSTP);
        expect_stopped_by(SIGTSTP);
        job().shell_writes(shell_lines(15));
        job().continue_in_foreground();
        ASSERT_TRUE(session().wait_until([&] { return screen().text() == undisturbed && screen().cursor() == cursor; }))
            << "attempt " << attempt << "\n"
            << screen().text();
        session().type("\r");
        EXPECT_EQ(finish(), testing_support::exit_status(0));
    }
}

TEST_F(HandBack, AStopAtTheClosingPauseWithTheNarrationUnreadHandsTheColoursBackBeforeStopping) {
    // The terminal stops reading after the answers: the narration waits
    // in its buffers at the closing pause, and they fill up.
    start_job(trace_search_path, Job::Foreground);
    open_with_count("6");
    session().type("6\r");
    ASSERT_TRUE(session().wait_unread_until([&] {
        return session().unread_input() == 0 && session().unread_output() >= 4000 && session().waiting_for_key();
    })) << session().process_state()
        << ", unread output " << session().unread_output();
    // Others fill the buffer until the terminal says it is full.
    session().fill_output_until_not_writable();
    session().send_signal(SIGTSTP);
    ASSERT_TRUE(session().wait_unread_until([&] { return session().stopped(); })) << session().process_state();
    // The terminal reads again once the program has stopped: the shell's
    // line after it is in the terminal's own colours.
    expect_stopped_by(SIGTSTP);
    EXPECT_FALSE(cursor_left_black(session().received()));
    job().shell_writes("\r\n[1]+  Stopped");
    ASSERT_TRUE(session().wait_for_text("[1]+  Stopped")) << screen().text();
    const auto at = screen().cursor();
    for (int col = 1; col < at.col; ++col) {
        EXPECT_EQ(screen().cell(col, at.row).bg, -1) << col;
        EXPECT_EQ(screen().cell(col, at.row).fg, -1) << col;
    }
    continue_and_take_back();
    end_at_the_closing_pause();
}

TEST_F(HandBack, AStopWhileTheTerminalTakesNothingStopsAndThePaintingIsFinishedOnContinuing) {
    // Nobody reading: the program waits in writing its first screen.
    start_job(trace_search_path, Job::Foreground, larger_than_the_buffers());
    ASSERT_TRUE(wait_blocked_in_writing(std::chrono::milliseconds(20)));
    session().send_signal(SIGTSTP);
    ASSERT_TRUE(session().wait_unread_until([&] { return session().stopped(); })) << session().process_state();
    expect_stopped_by(SIGTSTP);
    job().continue_in_foreground();
    ASSERT_TRUE(session().wait_until([&] {
        return screen().row(4) == " Jumlah data :" && screen().cell(500, 300).bg == 7 && session().waiting_for_key();
    })) << screen().row(4);
    expect_every_cell_light_grey();
    session().send_signal(SIGTERM);
    EXPECT_EQ(finish(), testing_support::killed_by(SIGTERM));
    expect_terminal_handed_back();
}

TEST_F(HandBack, AStopAskedForInAWriteLeavesNoTextInTheTerminalsColoursAfterContinuing) {
    // The terminal is full when the value is typed: the stop is asked for
    // while the program waits to write its echo, and the terminal then
    // reads it all. Wherever the stop is taken, what is written after the
    // program continues is in its colours from the first byte.
    ASSERT_NO_FATAL_FAILURE(stop_while_the_echo_waits());
    job().shell_writes(shell_lines(3));
    ASSERT_TRUE(session().wait_for_text("$ fg")) << screen().text();
    ASSERT_NO_FATAL_FAILURE(expect_the_programs_colours_after_continuing());
    end_at_the_closing_pause();
}

TEST_F(HandBack, AWriteStoppedFromTheBackgroundLeavesNoTextInTheTerminalsColoursAfterContinuing) {
    // Stopped in the narration and continued in the background with
    // TOSTOP set, the program stops again in its next write (SIGTTOU).
    // Continued in the foreground, it takes the terminal back inside that
    // write: what it writes from then on is in its colours.
    ASSERT_NO_FATAL_FAILURE(stop_while_the_echo_waits());
    termios stop_output = testing_support::cooked_mode();
    stop_output.c_lflag |= TOSTOP;
    session().set_terminal_mode(stop_output);
    job().continue_in_background();
    ASSERT_EQ(job().wait_stopped(), SIGTTOU) << session().process_state();
    session().set_terminal_mode(testing_support::cooked_mode());
    session().pump_for(std::chrono::milliseconds(0));
    ASSERT_NO_FATAL_FAILURE(expect_the_programs_colours_after_continuing());
    end_at_the_closing_pause();
}

TEST_F(HandBack, ANonBlockingTerminalIsPaintedOverOnContinuing) {
    // Another program left the terminal's open file non-blocking.
    RunOptions options;
    options.nonblocking_terminal = true;
    start_job(trace_search_path, Job::Foreground, options);
    open_with_count("6");
    const std::string before = screen().text();
    session().send_signal(SIGTSTP);
    expect_stopped_by(SIGTSTP);
    job().shell_writes(shell_lines(15));
    job().continue_in_foreground();
    ASSERT_TRUE(session().wait_until([&] { return screen().text() == before; })) << screen().text();
    find_and_end("6", 3);
}

TEST_F(HandBack, AWindowMadeSmallerWhileStoppedStillShowsThePromptAndTheAnswer) {
    RunOptions options;
    options.rows = 24;
    start_job(plain_search_path, Job::Foreground, options);
    open_with_count("12");
    const auto prompt = screen().cursor(); // after " Data yang akan dicari : ", on row 11
    ASSERT_EQ(prompt.row, 11);
    session().send_signal(SIGTSTP);
    expect_stopped_by(SIGTSTP);
    session().resize_window(8, 60);
    job().shell_writes(shell_lines(5));
    job().continue_in_foreground();
    // The view keeps the cursor's row, as the bottom row of the window.
    ASSERT_TRUE(session().wait_until([&] { return screen().row(8) == " Data yang akan dicari :"; })) << screen().text();
    EXPECT_EQ(screen().cursor(), (testing_support::Position{prompt.col, 8}));
    EXPECT_EQ(screen().row(1), " Jumlah data : 12");
    EXPECT_EQ(screen().row(4), "      D = | 70 | 50 |  6 | 77 | 37 | 12 | 94 | 75 | 81 | 58"); // cut at 60
    session().type("75\r");
    ASSERT_TRUE(session().wait_until([&] { return result_complete(screen()); })) << screen().text();
    EXPECT_EQ(screen().row(8), ""); // the blank row after the result
    EXPECT_EQ(screen().row(7), "    :: Data ditemukan pada indeks ke-8");
    EXPECT_EQ(screen().row(6), " Hasil Pencarian dengan SEQUENTIAL SEARCH :");
    EXPECT_EQ(screen().row(4), " Data yang akan dicari : 75");
    end_at_the_closing_pause();
}

class HugeReportedSize : public HandBack, public ::testing::WithParamInterface<TerminalSize> {};

TEST_P(HugeReportedSize, CostsBoundedTimeMemoryAndBytes) {
    RunOptions options;
    options.reported_rows_cols = std::pair{GetParam().rows, GetParam().cols};
    start(plain_search_path, options);
    ASSERT_TRUE(session().wait_for_text(" Jumlah data : ")) << screen().text();
    EXPECT_LE(session().received().size(), std::size_t{16} << 20);
    answer(" 12", " Data yang akan dicari : ");
    find_and_end("75", 8);
    EXPECT_LT(direct().peak_memory_kib(), 64 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HugeReportedSize,
                         ::testing::Values(TerminalSize{1001, 1001}, TerminalSize{10000, 10000},
                                           TerminalSize{65535, 65535}, TerminalSize{24, 65535},
                                           TerminalSize{65535, 80}));

TEST_F(HandBack, EveryCellOfTheLargestDisplayIsPainted) {
    RunOptions options;
    options.rows = 1000;
    options.cols = 1000;
    options.erase = testing_support::Erase::OwnColours;
    start(plain_search_path, options);
    // Waiting on the bytes: reading a million cells after every read of
    // the terminal would take the test far longer than the program. A
    // million cells take a few seconds to paint under an emulator, and
    // several times that on a busy machine of two cores: four times the
    // patience of a wait.
    ASSERT_TRUE(session().wait_until([&] { return session().received().find(" Jumlah data : ") != std::string::npos; },
                                     4 * TerminalSession::patience));
    ASSERT_EQ(screen().row(4), " Jumlah data :");
    expect_every_cell_light_grey();
    session().send_signal(SIGINT);
    EXPECT_EQ(finish(), testing_support::killed_by(SIGINT));
}

TEST_F(HandBack, CtrlJAtTheClosingPauseIsEnter) {
    start(plain_search_path);
    open_with_count("12");
    answer_search_value("75");
    session().type("\n"); // typed some time after the answer's carriage return
    EXPECT_EQ(finish(), testing_support::exit_status(0));
}

// The cursor is black from before the first prompt until each hand-back.
struct WayOut {
    const char* what;
    std::string keys; // after the count prompt
    int signal;       // 0: none
    testing_support::Ending ending;
};
void PrintTo(const WayOut& c, std::ostream* os) { *os << c.what; }

class CursorColour : public HandBack, public ::testing::WithParamInterface<WayOut> {};

TEST_P(CursorColour, IsBlackWhileTheProgramHasTheTerminalAndTheTerminalsOwnAfter) {
    start(trace_search_path);
    ASSERT_TRUE(session().wait_for_text(" Jumlah data : ")) << screen().text();
    const std::string& bytes = session().received();
    EXPECT_LT(bytes.find(cursor_black), bytes.find(" Jumlah data : "));
    EXPECT_TRUE(cursor_left_black(bytes));
    session().type(GetParam().keys);
    if (GetParam().signal != 0) {
        ASSERT_TRUE(
            session().wait_until([&] { return session().received().find(" Tracing : ") != std::string::npos; }));
        session().send_signal(GetParam().signal);
    }
    EXPECT_EQ(finish(), GetParam().ending);
    EXPECT_FALSE(cursor_left_black(session().received()));
    expect_terminal_handed_back();
}

INSTANTIATE_TEST_SUITE_P(Ends, CursorColour,
                         ::testing::Values(WayOut{"a normal end", "3\r70\r\r", 0, testing_support::exit_status(0)},
                                           WayOut{"run-time error 106", "x\r", 0, testing_support::exit_status(106)},
                                           WayOut{"SIGINT", "12\r5\r", SIGINT, testing_support::killed_by(SIGINT)},
                                           WayOut{"SIGTERM", "12\r5\r", SIGTERM, testing_support::killed_by(SIGTERM)}));

TEST_F(HandBack, TheCursorColourIsResetAtAStopAndSetAgainOnContinuing) {
    start_job(plain_search_path, Job::Foreground);
    open_with_count("12");
    session().send_signal(SIGTSTP);
    expect_stopped_by(SIGTSTP);
    EXPECT_FALSE(cursor_left_black(session().received()));
    job().continue_in_foreground();
    ASSERT_TRUE(session().wait_until([&] { return cursor_left_black(session().received()); }));
    answer_search_value("75");
    session().type("\r");
    EXPECT_EQ(finish(), testing_support::exit_status(0));
    EXPECT_FALSE(cursor_left_black(session().received()));
}

// What the terminal answers at start decides the cursor's black and the
// hand-back: inside GNU screen (secondary attributes 83) both go through
// screen to the terminal it runs in; a cursor colour the terminal gave is
// set back before OSC 112 (st ignores OSC 112). Keys typed before the
// program asked are kept, whatever the answers. Behind a slow link the
// answers come long after the first prompt, and count all the same; with
// standard output redirected the terminal is asked as well.
struct AskedTerminal {
    const char* what;
    testing_support::TerminalAnswers answers;
    std::string black;     // the cursor's colour while the program runs
    std::string hand_back; // after SGR 0
    int signal;            // the run ends by it; 0: by the closing Enter
    std::chrono::milliseconds link{0};
    Output output = Output::Terminal;
};
void PrintTo(const AskedTerminal& c, std::ostream* os) { *os << c.what; }

const std::string screen_black = "\x1bP\x1b]12;#000000\x07\x1b\\";
const std::string screen_reset = "\x1bP\x1b]112;\x07\x1b\\";
const std::string st_reset = "\x1b]12;rgb:cccc/cccc/cccc\x07\x1b]112;\x07";

class Asked : public HandBack, public ::testing::WithParamInterface<AskedTerminal> {};

TEST_P(Asked, TheCursorColourAndTheHandBackFitTheTerminalAndTypedKeysAreKept) {
    RunOptions options;
    options.answers = GetParam().answers;
    options.link_delay = GetParam().link;
    options.output = GetParam().output;
    start(plain_search_path, options);
    session().type("12\r"); // before the program has asked, most likely
    ASSERT_TRUE(session().wait_for_text(" Data yang akan dicari : ")) << screen().text();
    EXPECT_EQ(screen().row(4), " Jumlah data : 12") << screen().text();
    const std::string& bytes = session().received();
    if (GetParam().link.count() > 0) {
        // The first prompt left before any answer could have come back.
        EXPECT_EQ(session().answers_arrived_before(bytes.find(" Jumlah data : ")), 0U);
    }
    // The start does not wait for the answers: the cursor's black goes
    // out with the first prompt, and again through GNU screen as soon as
    // its answer has come, before any key.
    EXPECT_LT(bytes.find(cursor_black), bytes.find(" Jumlah data : "));
    EXPECT_TRUE(session().wait_until([&] { return bytes.find(GetParam().black) != std::string::npos; }))
        << testing::PrintToString(bytes);
    if (GetParam().black == screen_black && GetParam().output == Output::Terminal) {
        // xterm behind GNU screen shows the cursor's new colour only once
        // the cursor's cell is drawn again: the screen is painted again
        // behind the colour, without waiting for a key.
        EXPECT_TRUE(session().wait_until([&] {
            const std::size_t black = bytes.find(screen_black);
            return black != std::string::npos && bytes.find(" Jumlah data : ", black) != std::string::npos;
        })) << testing::PrintToString(bytes.substr(bytes.find(screen_black)));
    }
    if (GetParam().signal != 0) {
        // The answers are taken as they come, with the keys: once a key
        // typed after them is shown, they have been read.
        session().type("7");
        ASSERT_TRUE(session().wait_until([&] {
            return screen().shows(" Data yang akan dicari : 7") && session().waiting_for_key();
        })) << screen().text();
        session().send_signal(GetParam().signal);
        EXPECT_EQ(finish(), testing_support::killed_by(GetParam().signal));
        // At a prompt no sequence was cut: no CAN, which some terminals draw.
        EXPECT_EQ(bytes.find('\x18'), std::string::npos);
        EXPECT_NE(bytes.find("\x1b[0m" + GetParam().hand_back), std::string::npos)
            << testing::PrintToString(bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 80)));
    } else {
        find_and_end("75", 8);
        EXPECT_NE(bytes.find("\x1b[0m" + GetParam().hand_back), std::string::npos);
    }
    EXPECT_GT(bytes.rfind(GetParam().hand_back), bytes.rfind(GetParam().black));
    expect_terminal_handed_back();
}

testing_support::TerminalAnswers answering(std::string secondary, std::string colour, bool primary = true) {
    return {std::move(secondary), std::move(colour), primary};
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Asked,
    ::testing::Values(
        AskedTerminal{"GNU screen", answering("\x1b[>83;40800;0c", ""), screen_black, screen_reset, 0},
        AskedTerminal{"GNU screen at a signal", answering("\x1b[>83;40800;0c", ""), screen_black, screen_reset,
                      SIGTERM},
        AskedTerminal{"st", answering("", "\x1b]12;rgb:cccc/cccc/cccc\x07"), std::string(cursor_black), st_reset, 0},
        AskedTerminal{"st at a signal", answering("", "\x1b]12;rgb:cccc/cccc/cccc\x07"), std::string(cursor_black),
                      st_reset, SIGINT},
        AskedTerminal{"a colour ended by ST", answering("\x1b[>1;95;0c", "\x1b]12;rgb:cccc/cccc/cccc\x1b\\"),
                      std::string(cursor_black), st_reset, 0},
        AskedTerminal{"tmux (84), no colour", answering("\x1b[>84;0;0c", ""), std::string(cursor_black),
                      std::string(cursor_reset), 0},
        AskedTerminal{"only the primary attributes", answering("", ""), std::string(cursor_black),
                      std::string(cursor_reset), 0},
        AskedTerminal{"no answer at all", answering("", "", false), std::string(cursor_black),
                      std::string(cursor_reset), SIGHUP},
        AskedTerminal{"GNU screen behind 150 ms", answering("\x1b[>83;40800;0c", ""), screen_black, screen_reset, 0,
                      std::chrono::milliseconds(150)},
        AskedTerminal{"GNU screen behind 400 ms", answering("\x1b[>83;40800;0c", ""), screen_black, screen_reset, 0,
                      std::chrono::milliseconds(400)},
        // Its answers come after the first second, when the start no longer
        // holds bytes for answers: still recognised, and used.
        AskedTerminal{"GNU screen behind 700 ms", answering("\x1b[>83;40800;0c", ""), screen_black, screen_reset, 0,
                      std::chrono::milliseconds(700)},
        AskedTerminal{"st behind 150 ms", answering("", "\x1b]12;rgb:cccc/cccc/cccc\x07"), std::string(cursor_black),
                      st_reset, 0, std::chrono::milliseconds(150)},
        AskedTerminal{"st behind 400 ms at a signal", answering("", "\x1b]12;rgb:cccc/cccc/cccc\x07"),
                      std::string(cursor_black), st_reset, SIGTERM, std::chrono::milliseconds(400)},
        AskedTerminal{"GNU screen, output to a file", answering("\x1b[>83;40800;0c", ""), screen_black, screen_reset, 0,
                      std::chrono::milliseconds(0), Output::File},
        AskedTerminal{"st, output to a file", answering("", "\x1b]12;rgb:cccc/cccc/cccc\x07"),
                      std::string(cursor_black), st_reset, 0, std::chrono::milliseconds(0), Output::File}));

TEST_F(HandBack, AnswersThatComeLateAreNoKeys) {
    RunOptions options;
    options.answers = answering("", "", false);
    start(plain_search_path, options);
    ASSERT_TRUE(session().wait_for_text(" Jumlah data : ")) << screen().text();
    session().type("\x1b[>83;40800;0c\x1b]12;rgb:cccc/cccc/cccc\x07\x1b[?64;1;2;6;22c");
    session().type("1");
    session().type("\x1b]12;rgb:cccc/cccc/cccc\x1b\\");
    session().type("2\r");
    ASSERT_TRUE(session().wait_for_text(" Data yang akan dicari : ")) << screen().text();
    EXPECT_EQ(screen().row(4), " Jumlah data : 12") << screen().text();
    // What they tell is used all the same: GNU screen's passthrough from
    // then on (its answer counts before the colour, which screen keeps).
    find_and_end("75", 8);
    EXPECT_NE(session().received().find(screen_black), std::string::npos);
    EXPECT_NE(session().received().find("\x1b[0m" + screen_reset), std::string::npos);
    EXPECT_EQ(session().received().find(st_reset), std::string::npos);
}

// A terminal whose answers come late, split by a pause longer than the Esc
// timeout, in their 8-bit forms or unterminated: they are never keys, and
// what they tell is used when they come.
struct SlowAnswers {
    const char* what;
    testing_support::TerminalAnswers answers;
    std::string before;    // typed at once, before the terminal has answered
    std::string after;     // typed once it has answered all it answers
    std::string hand_back; // after SGR 0 at the end
};
void PrintTo(const SlowAnswers& c, std::ostream* os) { *os << c.what; }

testing_support::TerminalAnswers slow(std::string secondary, std::string colour, std::string primary,
                                      std::chrono::milliseconds late, std::size_t split_at = 0) {
    testing_support::TerminalAnswers answers{std::move(secondary), std::move(colour), !primary.empty()};
    answers.primary_answer = std::move(primary);
    answers.late = late;
    answers.split_at = split_at;
    answers.split_pause = std::chrono::milliseconds(150);
    return answers;
}

class SlowTerminal : public HandBack, public ::testing::WithParamInterface<SlowAnswers> {};

TEST_P(SlowTerminal, AnswersAreNoKeysAndCountWhenTheyCome) {
    RunOptions options;
    options.answers = GetParam().answers;
    start(plain_search_path, options);
    session().type(GetParam().before);
    ASSERT_TRUE(session().wait_for_text(" Jumlah data : ")) << screen().text();
    const std::size_t answered = GetParam().answers.primary_attributes ? 3 : 2;
    ASSERT_TRUE(session().wait_until([&] { return session().requests_answered() >= answered; }));
    session().type(GetParam().after);
    ASSERT_TRUE(session().wait_for_text(" Data yang akan dicari : ")) << screen().text();
    EXPECT_EQ(screen().row(4), " Jumlah data : 12") << screen().text();
    find_and_end("75", 8);
    EXPECT_NE(session().received().find("\x1b[0m" + GetParam().hand_back), std::string::npos)
        << testing::PrintToString(session().received().substr(session().received().size() - 80));
}

const std::string xterm_reset = "\x1b]12;rgb:0000/0000/0000\x07\x1b]112;\x07";

INSTANTIATE_TEST_SUITE_P(
    Answers, SlowTerminal,
    ::testing::Values(SlowAnswers{"8-bit and late",
                                  slow("\x9b>41;379;0c",
                                       "\x9d"
                                       "12;rgb:0000/0000/0000\x9c",
                                       "\x9b?64;1c", std::chrono::milliseconds(200)),
                                  "", "12\r", xterm_reset},
                      SlowAnswers{"split after ESC",
                                  slow("\x1b[>41;379;0c", "\x1b]12;rgb:0000/0000/0000\x07", "\x1b[?64;1c",
                                       std::chrono::milliseconds(0), 1),
                                  "1", "2\r", xterm_reset},
                      SlowAnswers{"split inside its numbers",
                                  slow("\x1b[>41;379;0c", "", "\x1b[?64;1c", std::chrono::milliseconds(0), 6), "1",
                                  "2\r", std::string(cursor_reset)},
                      SlowAnswers{
                          "a colour split before its end",
                          slow("", "\x1b]12;rgb:0000/0000/0000\x07", "\x1b[?64;1c", std::chrono::milliseconds(100), 20),
                          "1", "2\r", xterm_reset},
                      SlowAnswers{"an unterminated colour, keys at once, no fence",
                                  slow("", "\x1b]12;rgb:ffff/ffff/ffff", "", std::chrono::milliseconds(0)), "", "12\r",
                                  std::string(cursor_reset)}));

// The shell that reads the terminal after the program gets nothing of the
// answers, however late they come within the bound, also from a terminal
// far away, where the whole command line with the program's keys comes in
// one burst; keys typed ahead for it are given back where the system
// allows (TIOCSTI).
struct ShellAfter {
    const char* what;
    std::chrono::milliseconds late;
    std::string burst;     // typed at once at the start: the command and the program's keys
    std::string for_shell; // typed once the program has ended ("" : none)
    std::string shell_got;
    std::chrono::milliseconds link{0};
    bool emulator_answers = false; // the emulator's own answers, not xterm's
    std::string at_prompt{};       // typed once the first prompt shows (Ctrl+C)
};
void PrintTo(const ShellAfter& c, std::ostream* os) { *os << c.what; }

// Linux 6.2 and later may forbid putting keys back into a terminal.
bool keys_can_be_given_back() {
    std::ifstream setting("/proc/sys/dev/tty/legacy_tiocsti");
    int allowed = 1;
    return !(setting >> allowed) || allowed != 0;
}

class ShellAfterTheProgram : public HandBack, public ::testing::WithParamInterface<ShellAfter> {};

TEST_P(ShellAfterTheProgram, ReadsNothingOfTheAnswers) {
    if (GetParam().for_shell.empty() && !keys_can_be_given_back()) {
        GTEST_SKIP() << "this system forbids giving keys back (dev.tty.legacy_tiocsti = 0)";
    }
    RunOptions options;
    if (!GetParam().emulator_answers) {
        options.answers =
            slow("\x1b[>41;379;0c", "\x1b]12;rgb:0000/0000/0000\x07", "\x1b[?64;1;2;6;22c", GetParam().late);
    }
    options.link_delay = GetParam().link;
    // The shell reads its command line, runs the program, then reads the
    // next line as an interactive shell would: what it reads is what it
    // would run and keep in its history.
    std::vector<std::string> command = {
        "bash",
        "--norc",
        "--noprofile",
        "-c",
        R"(trap : INT; IFS= read -r cmd; [ "$cmd" = plain_search ] && "$@"; printf '\nAFTER\n'; IFS= read -r line; printf 'GOT[%q]\n' "$line")",
        "bash"};
    for (const std::string& word : launch_command(plain_search_path)) {
        command.push_back(word);
    }
    start_command(command, options);
    session().type(GetParam().burst);
    if (!GetParam().at_prompt.empty()) {
        ASSERT_TRUE(session().wait_for_text(" Jumlah data : ")) << screen().text();
        session().type(GetParam().at_prompt);
    }
    ASSERT_TRUE(session().wait_for_text("AFTER")) << screen().text();
    // The shell's keys come after the answers, as from a user far away.
    ASSERT_TRUE(session().wait_until([&] {
        const bool all_answered = GetParam().emulator_answers ? session().received().find("\x1b[c") != std::string::npos
                                                              : session().requests_answered() >= 3;
        return all_answered && session().link_idle();
    }));
    session().type(GetParam().for_shell);
    ASSERT_TRUE(session().wait_for_text("GOT[")) << screen().text();
    EXPECT_TRUE(screen().shows("GOT[" + GetParam().shell_got + "]")) << screen().text();
    if (!GetParam().emulator_answers) {
        // What the late answers told is used for the hand-back, also after a Ctrl+C.
        EXPECT_NE(session().received().find("\x1b[0m" + xterm_reset), std::string::npos)
            << testing::PrintToString(session().received());
    }
}

constexpr std::chrono::milliseconds no_link{0};

INSTANTIATE_TEST_SUITE_P(
    Answers, ShellAfterTheProgram,
    ::testing::Values(
        ShellAfter{"answers 300 ms late", std::chrono::milliseconds(300), "plain_search\rabc\r", "ok\r", "ok"},
        ShellAfter{"answers 800 ms late", std::chrono::milliseconds(800), "plain_search\rabc\r", "ok\r", "ok"},
        ShellAfter{"keys typed ahead for the shell", std::chrono::milliseconds(300), "plain_search\rabc\rxyz\r", "",
                   "xyz"},
        ShellAfter{"a search behind 150 ms, the emulator answering", no_link, "plain_search\r12\r75\r\r", "ok\r", "ok",
                   std::chrono::milliseconds(150), true},
        ShellAfter{"a search behind 400 ms, the emulator answering", no_link, "plain_search\r12\r75\r\r", "ok\r", "ok",
                   std::chrono::milliseconds(400), true},
        ShellAfter{"a search behind 150 ms, xterm's answers", no_link, "plain_search\r12\r75\r\r", "ok\r", "ok",
                   std::chrono::milliseconds(150)},
        ShellAfter{"the fast exit behind 150 ms, xterm's answers", no_link, "plain_search\rabc\r", "ok\r", "ok",
                   std::chrono::milliseconds(150)},
        ShellAfter{"the fast exit behind 400 ms, xterm's answers", no_link, "plain_search\rabc\r", "ok\r", "ok",
                   std::chrono::milliseconds(400)},
        ShellAfter{"the fast exit behind 400 ms, the emulator answering", no_link, "plain_search\rabc\r", "ok\r", "ok",
                   std::chrono::milliseconds(400), true},
        ShellAfter{"Ctrl+C at the first prompt, answers 300 ms late", std::chrono::milliseconds(300), "plain_search\r",
                   "ok\r", "ok", no_link, false, "\x03"},
        ShellAfter{"Ctrl+C at the first prompt behind 150 ms, answers 300 ms late", std::chrono::milliseconds(300),
                   "plain_search\r", "ok\r", "ok", std::chrono::milliseconds(150), false, "\x03"}));

} // namespace
} // namespace e2e
