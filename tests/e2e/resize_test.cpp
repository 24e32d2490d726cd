// A window resized while the program runs: at a prompt, at the closing
// pause, in a storm of resizes during the trace, and between stops. The
// layout keeps the size read at start; the window shows as much of it as
// fits, and every cell of the window in the programs' colours.
#include "program_session.hpp"

#include "platform/resize_settling.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace e2e {
namespace {

using testing_support::Position;

// A cell as a user sees it; the foreground of a blank is not seen.
struct Look {
    std::string text;
    int fg;
    int bg;
    friend bool operator==(const Look&, const Look&) = default;
};
constexpr int unseen = -2;
const Look normal_blank{" ", unseen, 7};

// The whole window: its rows' text, every cell, the cursor.
struct Shown {
    std::vector<std::string> rows;
    std::vector<std::vector<Look>> cells;
    Position cursor{};
    friend bool operator==(const Shown&, const Shown&) = default;
};

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

Shown shown(const VtermScreen& screen) {
    Shown now;
    now.cursor = screen.cursor();
    for (int row = 1; row <= screen.rows(); ++row) {
        now.rows.push_back(screen.row(row));
        auto& cells = now.cells.emplace_back();
        for (int col = 1; col <= screen.cols(); ++col) {
            const auto cell = screen.cell(col, row);
            cells.push_back({cell.text, cell.text == " " ? unseen : cell.fg, cell.bg});
        }
    }
    return now;
}

// What a window of the size shows of the screen (as a window of the
// screen's own size showed it), from the screen's row `top` + 1 on: its
// rows cut at the window's width, blanks in the programs' colours beyond.
Shown view_of(const Shown& screen, TerminalSize window, int top) {
    Shown view;
    view.cursor = {std::min(screen.cursor.col, window.cols), screen.cursor.row - top};
    const auto width = static_cast<std::size_t>(window.cols);
    for (int row = top + 1; row <= top + window.rows; ++row) {
        const auto at = static_cast<std::size_t>(row - 1);
        auto& cells = view.cells.emplace_back(width, normal_blank);
        if (at < screen.rows.size()) {
            view.rows.push_back(trimmed(screen.rows[at].substr(0, std::min(width, screen.rows[at].size()))));
            std::copy_n(screen.cells[at].begin(), std::min(width, screen.cells[at].size()), cells.begin());
        } else {
            view.rows.emplace_back();
        }
    }
    return view;
}

std::string describe(const Shown& screen) {
    std::string text;
    for (const auto& row : screen.rows) {
        text += row + "\n";
    }
    return text + "cursor " + std::to_string(screen.cursor.col) + "," + std::to_string(screen.cursor.row) + "\n";
}

// A window size and the screen row above the first one it shows.
struct Resized {
    TerminalSize window;
    int top;
};
void PrintTo(const Resized& resized, std::ostream* os) {
    *os << resized.window.cols << "x" << resized.window.rows << "_top_" << resized.top;
}

// Named so that CI's loop of the signal and job-control tests runs them.
class ResizeJobControl : public ProgramTest {
protected:
    // Resizes the window, as its user does.
    std::size_t resize_window(TerminalSize size) {
        const std::size_t written = session().received().size();
        session().resize_window(size.rows, size.cols);
        return written;
    }
    // Waits until the program has painted the window (written something
    // after the first `since` bytes: the emulator's own resize may show
    // the same picture) and it shows exactly what is expected.
    void expect_painted(const Shown& expected, const char* when, std::size_t since) {
        const auto first_difference = [&] {
            const Shown now = shown(screen());
            for (std::size_t row = 0; row < std::min(now.cells.size(), expected.cells.size()); ++row) {
                for (std::size_t col = 0; col < std::min(now.cells[row].size(), expected.cells[row].size()); ++col) {
                    const Look& is = now.cells[row][col];
                    const Look& was = expected.cells[row][col];
                    if (!(is == was)) {
                        return "first other cell " + std::to_string(col + 1) + "," + std::to_string(row + 1) + ": \"" +
                               is.text + "\" " + std::to_string(is.fg) + "/" + std::to_string(is.bg) + ", expected \"" +
                               was.text + "\" " + std::to_string(was.fg) + "/" + std::to_string(was.bg) + "\n";
                    }
                }
            }
            return std::string();
        };
        EXPECT_TRUE(session().wait_until([&] {
            return session().received().size() > since && shown(screen()) == expected;
        })) << when
            << ", shown:\n"
            << describe(shown(screen())) << "expected:\n"
            << describe(expected) << first_difference();
    }
    // Resizes the window, expects the view of the screen at the new size,
    // and then the screen as it was when the window has its first size again.
    void resize_and_back(const Shown& before, Resized resized) {
        expect_painted(view_of(before, resized.window, resized.top), "resized", resize_window(resized.window));
        const TerminalSize first{static_cast<int>(before.rows.size()), static_cast<int>(before.cells[0].size())};
        expect_painted(before, "back to the first size", resize_window(first));
    }
    // Stops the job, resizes the window meanwhile if a size is given, lets
    // the shell write, and continues the job: what was painted since.
    std::size_t stop_and_continue(std::optional<TerminalSize> resized) {
        session().send_signal(SIGTSTP);
        expect_stopped_by(SIGTSTP);
        if (resized) {
            session().resize_window(resized->rows, resized->cols);
        }
        job().shell_writes(shell_lines(5));
        EXPECT_TRUE(session().wait_for_text("$ fg")) << screen().text();
        const std::size_t written = session().received().size();
        job().continue_in_foreground();
        return written;
    }
    // The screen an undisturbed run of trace_search on a window of the
    // size shows at its closing pause.
    static Shown undisturbed_trace(TerminalSize size, const std::string& count, const std::string& value) {
        RunOptions options;
        options.rows = size.rows;
        options.cols = size.cols;
        PtySession reference(launch_command(trace_search_path), options);
        EXPECT_TRUE(reference.wait_for_text(" Jumlah data : "));
        reference.type(count + "\r");
        EXPECT_TRUE(reference.wait_for_text(" Data yang akan dicari : "));
        reference.type(value + "\r");
        EXPECT_TRUE(reference.wait_until([&] { return result_complete(reference.screen()); }))
            << reference.screen().text();
        Shown end = shown(reference.screen());
        reference.type("\r");
        EXPECT_EQ(reference.wait_exit(), testing_support::exit_status(0));
        return end;
    }
};

class ResizeJobControlSizes : public ResizeJobControl, public ::testing::WithParamInterface<Resized> {};

// The value prompt is on row 11 of 25.
TEST_P(ResizeJobControlSizes, AtAPromptTheWindowShowsTheScreenAndTheAnswerGoesOn) {
    start(plain_search_path);
    open_with_count("12");
    const Shown before = shown(screen());
    const Resized resized = GetParam();
    expect_painted(view_of(before, resized.window, resized.top), "resized at the prompt",
                   resize_window(resized.window));
    // Typed in the resized window, the answer echoes where the dialogue is.
    session().type("75");
    ASSERT_TRUE(session().wait_until([&] { return screen().cursor().col == before.cursor.col + 2; }))
        << screen().text();
    EXPECT_EQ(screen().row(11 - resized.top), " Data yang akan dicari : 75");
    EXPECT_EQ(screen().cursor().row, 11 - resized.top);
    // Back at the first size, the whole window is painted again, with the
    // answer where it was typed.
    Shown answered = before;
    answered.rows[10] = " Data yang akan dicari : 75";
    const auto answer_col = static_cast<std::size_t>(before.cursor.col - 1);
    answered.cells[10][answer_col] = {"7", 0, 7};
    answered.cells[10][answer_col + 1] = {"5", 0, 7};
    answered.cursor.col += 2;
    expect_painted(answered, "back to the first size", resize_window({25, 80}));
    answer_search_value("");
    const auto expected = expected_rows("plain_count_12_value_75.txt");
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(screen().row(row),
                  row <= static_cast<int>(expected.size()) ? expected[static_cast<std::size_t>(row - 1)] : "")
            << row;
    }
    expect_normal_colours(1, 25);
    session().type("\r");
    EXPECT_EQ(finish(), testing_support::exit_status(0));
    expect_terminal_handed_back();
}

INSTANTIATE_TEST_SUITE_P(Windows, ResizeJobControlSizes,
                         ::testing::Values(Resized{{24, 79}, 0}, Resized{{8, 60}, 3}, Resized{{11, 80}, 0},
                                           Resized{{30, 100}, 0}, Resized{{25, 120}, 0}, Resized{{40, 80}, 0},
                                           Resized{{20, 100}, 0}, Resized{{5, 30}, 6}));

class ResizeJobControlAtTheEnd : public ResizeJobControl, public ::testing::WithParamInterface<Resized> {};

// At the closing pause of the trace, the cursor is on the screen's last row.
TEST_P(ResizeJobControlAtTheEnd, TheClosingPauseShowsTheScreensLastRowsAtTheWindowsBottom) {
    start(trace_search_path);
    open_with_count("12");
    answer_search_value("75");
    const Shown before = shown(screen());
    ASSERT_EQ(before.cursor, (Position{1, 25}));
    resize_and_back(before, GetParam());
    session().type("\r");
    EXPECT_EQ(finish(), testing_support::exit_status(0));
    expect_terminal_handed_back();
}

INSTANTIATE_TEST_SUITE_P(Windows, ResizeJobControlAtTheEnd,
                         ::testing::Values(Resized{{24, 79}, 1}, Resized{{8, 60}, 17}, Resized{{30, 100}, 0},
                                           Resized{{25, 81}, 0}, Resized{{26, 80}, 0}, Resized{{1, 80}, 24}));

class ResizeJobControlNarration : public ResizeJobControl, public ::testing::WithParamInterface<Resized> {};

// Resized at the value prompt, the window shows the whole trace go by: on
// a terminal that erases in its own colours too, so that every cell of
// the window must be written.
TEST_P(ResizeJobControlNarration, TheTraceGoesOnInTheResizedWindow) {
    const Shown undisturbed = undisturbed_trace({25, 80}, "12", "75");
    RunOptions options;
    options.erase = testing_support::Erase::OwnColours;
    start(trace_search_path, options);
    open_with_count("12");
    const Resized resized = GetParam();
    const Shown at_prompt = shown(screen());
    expect_painted(view_of(at_prompt, resized.window, 0), "resized at the prompt", resize_window(resized.window));
    const std::size_t answered = session().received().size();
    answer_search_value("75");
    expect_painted(view_of(undisturbed, resized.window, resized.top), "at the closing pause", answered);
    if (resized.window.rows >= 25) {
        // The rows scrolled off went to the terminal's scrollback, in order.
        EXPECT_EQ(transcript(), expected_rows("trace_count_12_value_75.txt"));
    }
    session().type("\r");
    EXPECT_EQ(finish(), testing_support::exit_status(0));
}

INSTANTIATE_TEST_SUITE_P(Windows, ResizeJobControlNarration,
                         ::testing::Values(Resized{{25, 100}, 0}, Resized{{30, 100}, 0}, Resized{{40, 80}, 0},
                                           Resized{{20, 90}, 5}, Resized{{12, 60}, 13}));

// How many times the window was painted anew in the bytes from `from` to
// `to`: each repaint starts at the window's top left cell ("CSI H"), where
// nothing else of a run on 80 x 25 goes after the first clear.
int repaints_between(const std::string& out, std::size_t from, std::size_t to) {
    int repaints = 0;
    for (auto at = out.find("\x1b[H", from); from != std::string::npos && at < to; at = out.find("\x1b[H", at + 1)) {
        ++repaints;
    }
    return repaints;
}

// The result of a search for 5 among 12 numbers, whose trace is longer
// than a terminal holds unread.
const std::string_view not_found = "    :: Data tidak ditemukan.";

// The same in the bytes from the trace's start to its result.
int repaints_during_narration(const std::string& out) {
    return repaints_between(out, out.find(" Tracing : "), out.find(not_found));
}

// Twice the time a window takes to settle after a resize.
constexpr std::chrono::milliseconds settled{2 * console::ResizeSettling::quiet_ms};

// A storm of resizes on a large window whose terminal reads slowly: every
// repaint takes longer than the gap between two resizes. Keys typed during
// it are served between repaints, while the storm goes on.
TEST_F(ResizeJobControl, KeysTypedDuringAStormOfResizesAreServedWhileItLasts) {
    RunOptions options;
    options.rows = 100;
    options.cols = 300;
    start(plain_search_path, options);
    ASSERT_TRUE(session().wait_for_text(" Jumlah data : ")) << screen().text();
    session().type("12\r");
    // A resize after each read of the output (a repaint is several reads),
    // for as long as a repaint of the window 2,000 times over would take.
    bool served = false;
    for (int k = 0; k < 2000 && !served; ++k) {
        session().resize(k % 2 == 0 ? 99 : 100, k % 2 == 0 ? 299 : 300);
        const std::size_t before = session().received().size();
        ASSERT_TRUE(session().wait_until([&] { return session().received().size() > before; }))
            << session().process_state();
        served = screen().shows(" Data yang akan dicari : ");
    }
    const std::string& out = session().received();
    std::size_t repaints = 0;
    for (std::size_t at = out.find("\x1b[H"); at != std::string::npos; at = out.find("\x1b[H", at + 1)) {
        ++repaints;
    }
    EXPECT_TRUE(served) << "the keys waited for the storm to end: " << session().process_state() << ", " << out.size()
                        << " bytes, " << repaints << " homes\n"
                        << screen().text().substr(0, 2000);
    session().resize(100, 300);
    find_and_end("75", 8);
}

// A window dragged by fits on a terminal that draws slowly, during a trace
// longer than the terminal holds unread: it reads nothing until the program
// waits in writing, and then in every round the window is dragged (20
// resizes 100 microseconds or so apart) and keeps its size for twice the
// time it takes to settle, and the terminal reads until the program has
// painted the window again. So a repaint at a size of the drag goes in
// between the lines of the narration (a run where none did is tried
// again), and others follow at the closing pause. The screen at the end is
// that of an undisturbed run.
TEST_F(ResizeJobControl, AStormOfResizesDuringTheTraceLeavesItsScreenAsIfNoneHadCome) {
    const Shown undisturbed = undisturbed_trace({25, 80}, "12", "5");
    const std::vector<TerminalSize> drag = {{24, 79}, {23, 77}, {22, 76}, {26, 83}, {30, 90}, {18, 70}, {25, 80}};
    int repaints = 0;
    for (int attempt = 0; attempt < 20 && repaints == 0 && !HasFailure(); ++attempt) {
        start(trace_search_path);
        open_with_count("12");
        session().type("5\r");
        ASSERT_TRUE(wait_blocked_in_writing(std::chrono::milliseconds(20))) << session().process_state();
        const auto& out = session().received();
        const auto narrated = [&] { return out.find(not_found) != std::string::npos; };
        std::size_t resizes = 0;
        for (int round = 0; round < 6; ++round) {
            const std::size_t from = out.size();
            for (int k = 0; k < 20; ++k) {
                const TerminalSize size = drag[resizes++ % drag.size()];
                session().resize_window(size.rows, size.cols);
                std::this_thread::sleep_for(std::chrono::microseconds(100)); // the pace of the drag
            }
            std::this_thread::sleep_for(settled);
            ASSERT_TRUE(session().wait_until([&] { return repaints_between(out, from, out.size()) > 0; }))
                << "round " << round << ": " << session().process_state();
        }
        ASSERT_TRUE(session().wait_until(narrated)) << screen().text();
        repaints = repaints_during_narration(out);
        expect_painted(view_of(undisturbed, {30, 100}, 0), "after the storm", resize_window({30, 100}));
        expect_painted(undisturbed, "back to the first size", resize_window({25, 80}));
        session().type("\r");
        EXPECT_EQ(finish(), testing_support::exit_status(0));
        expect_terminal_handed_back();
    }
    EXPECT_GT(repaints, 0) << "no repaint came while the trace was narrated";
}

class ResizeJobControlStormAtAPrompt : public ResizeJobControl, public ::testing::WithParamInterface<Resized> {};

// A storm of 100 resizes a millisecond or so apart at the value prompt,
// ending at the window's last size: with no key typed, the window is
// painted at that size once it has kept it for a moment, and not once for
// every resize meanwhile; the answer then goes on.
TEST_P(ResizeJobControlStormAtAPrompt, TheLastWindowIsPaintedWithoutAKey) {
    start(plain_search_path);
    open_with_count("12");
    const Shown before = shown(screen());
    const Resized last = GetParam();
    const std::string& out = session().received();
    const std::size_t from = out.size();
    constexpr int resizes = 100;
    for (int k = 0; k < resizes; ++k) {
        session().resize_window(k % 2 == 0 ? 24 : 26, k % 2 == 0 ? 79 : 81);
        session().pump_for(std::chrono::milliseconds(1));
    }
    const std::size_t stormed = resize_window(last.window);
    EXPECT_LE(repaints_between(out, from, stormed), resizes / 4) << "a repaint for every resize";
    expect_painted(view_of(before, last.window, last.top), "the storm's last window", stormed);
    if (last.window.rows != 25 || last.window.cols != 80) {
        expect_painted(before, "back to the first size", resize_window({25, 80}));
    }
    find_and_end("75", 8);
}

INSTANTIATE_TEST_SUITE_P(Windows, ResizeJobControlStormAtAPrompt,
                         ::testing::Values(Resized{{30, 100}, 0}, Resized{{8, 60}, 3}, Resized{{25, 80}, 0}));

// Stopped and continued at another size, then resized back while running
// and stopped and continued again: the view shows the whole screen from
// its top row again, and the run goes on as on an undisturbed screen.
TEST_F(ResizeJobControl, ResizedBackBetweenTwoStopsTheWindowShowsTheWholeScreenAgain) {
    // On 11 rows the value prompt is on the last one, so that the view on
    // 10 rows moves down by one.
    const TerminalSize layout{11, 80};
    const Shown undisturbed = undisturbed_trace(layout, "12", "75");
    RunOptions options;
    options.rows = layout.rows;
    options.cols = layout.cols;
    start_job(trace_search_path, Job::Foreground, options);
    open_with_count("12");
    const Shown at_prompt = shown(screen());
    ASSERT_EQ(at_prompt.cursor.row, 11) << screen().text();

    expect_painted(view_of(at_prompt, {10, 79}, 1), "continued on the smaller window",
                   stop_and_continue(TerminalSize{10, 79}));
    expect_painted(at_prompt, "resized back while running", resize_window(layout));
    expect_painted(at_prompt, "stopped and continued again", stop_and_continue(std::nullopt));

    const std::size_t answered = session().received().size();
    answer_search_value("75");
    expect_painted(undisturbed, "at the closing pause", answered);
    session().type("\r");
    EXPECT_EQ(finish(), testing_support::exit_status(0));
}

// The same at the closing pause on 80 x 25, as the window of a terminal
// made one row and column smaller and then as large again.
TEST_F(ResizeJobControl, ResizedBackBetweenTwoStopsAtTheClosingPauseNoRowIsLeftBlank) {
    start_job(trace_search_path, Job::Foreground);
    open_with_count("12");
    answer_search_value("75");
    const Shown before = shown(screen());
    expect_painted(view_of(before, {24, 79}, 1), "continued on the smaller window",
                   stop_and_continue(TerminalSize{24, 79}));
    expect_painted(before, "resized back while running", resize_window({25, 80}));
    expect_painted(before, "stopped and continued again", stop_and_continue(std::nullopt));
    session().type("\r");
    EXPECT_EQ(finish(), testing_support::exit_status(0));
}

} // namespace
} // namespace e2e
