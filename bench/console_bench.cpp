// Measures what the programs cost the terminal, side by side in one run:
// bytes sent against the cells painted, escape sequences that changed
// nothing, write system calls against output calls, wall time against
// replaying the same byte stream with cat, start-up against a minimal
// program and with the terminal asked what it is (answering, or silent),
// peak memory, and wakeups while waiting for a key against cat's. Prints
// every figure with its target, and exits non-zero when a target of
// counted figures (bytes, sequences, calls) is missed. Times are compared
// with their aim but never decide the exit status: on a shared machine a
// run of a few milliseconds is noise.
#include "built_paths.hpp"
#include "console.hpp"
#include "plain_search.hpp"
#include "pty_session.hpp"
#include "scripted_terminal.hpp"
#include "trace_search.hpp"
#include "vterm_screen.hpp"

#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rows = 25;
constexpr int cols = 80;
constexpr int timed_runs = 41;

struct PtyRun {
    std::string output;
    double seconds = 0;
    double seconds_to_text = 0; // until `wait_for` showed, when given
    long max_rss_kb = 0;
    long write_syscalls = 0;
    int status = -1;
};

long write_syscalls_of(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long value = 0;
    while (io >> key >> value) {
        if (key == "syscw:") {
            return value;
        }
    }
    return -1;
}

// Runs argv in a pseudo-terminal of 80 x 25 with standard input from a
// pipe holding `input`, drains what it writes, and times the whole run.
// With `wait_for`, the program is ended as soon as that text shows. With a
// storm period, the window is resized (79 x 24 and back) that often all
// through the run, as by a drag.
PtyRun run_in_pty(const std::vector<std::string>& argv, const std::string& input, const std::string& wait_for = {},
                  std::chrono::microseconds storm_period = {}) {
    int master = -1;
    int slave = -1;
    winsize size{rows, cols, 0, 0};
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        std::perror("openpty");
        std::exit(2);
    }
    int in[2];
    if (::pipe(in) != 0) {
        std::exit(2);
    }
    if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        std::exit(2);
    }
    if (wait_for.empty()) {
        ::close(in[1]);
    }
    PtyRun run;
    const testing_support::Argv command(argv);
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::close(master);
        command.exec();
    }
    ::close(in[0]);
    ::close(slave);
    std::atomic<bool> ended{false};
    std::thread storm;
    if (storm_period.count() > 0) {
        storm = std::thread([&] {
            for (int k = 0; !ended; ++k) {
                const winsize resized{static_cast<unsigned short>(rows - k % 2),
                                      static_cast<unsigned short>(cols - k % 2), 0, 0};
                ::ioctl(master, TIOCSWINSZ, &resized);
                std::this_thread::sleep_for(storm_period);
            }
        });
    }
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) {
            run.output.append(buf, static_cast<std::size_t>(n));
            if (!wait_for.empty() && run.seconds_to_text == 0 && run.output.find(wait_for) != std::string::npos) {
                run.seconds_to_text = std::chrono::duration<double>(Clock::now() - start).count();
                ::kill(child, SIGKILL);
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        break; // EIO: every writer of the terminal has gone
    }
    siginfo_t exited{};
    ::waitid(P_PID, static_cast<id_t>(child), &exited, WEXITED | WNOWAIT);
    run.write_syscalls = write_syscalls_of(child);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.max_rss_kb = usage.ru_maxrss;
    run.status = status;
    // Joined after the time is taken: the storm may be asleep until its
    // next resize.
    ended = true;
    if (storm.joinable()) {
        storm.join();
    }
    ::close(master);
    if (!wait_for.empty()) {
        ::close(in[1]);
    }
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The text a user sees over the whole run: every row shown, scrolled off
// or still on the screen, in UTF-8 with a line end each.
std::size_t visible_text_bytes(const std::string& stream) {
    testing_support::VtermScreen screen(rows, cols);
    screen.feed(stream);
    std::size_t bytes = 0;
    for (const auto& row : screen.scrollback()) {
        bytes += row.size() + 2;
    }
    for (int row = 1; row < screen.cursor().row; ++row) {
        bytes += screen.row(row).size() + 2;
    }
    return bytes;
}

// How many cells the stream paints: every glyph it writes, the blanks of
// a clear or a scrolled-in row as much as the visible text.
std::size_t painted_cells(const std::string& stream) {
    std::size_t cells = 0;
    for (std::size_t at = 0; at < stream.size(); ++at) {
        const auto b = static_cast<unsigned char>(stream[at]);
        if (b == 0x1b) {
            if (at + 1 < stream.size() && stream[at + 1] == '[') {
                at += 2;
                while (at < stream.size() && (stream[at] < 0x40 || stream[at] > 0x7E)) {
                    ++at;
                }
            } else {
                ++at;
            }
        } else if (b >= 0x20 && (b < 0x80 || b >= 0xC0)) {
            ++cells; // an ASCII character or the first byte of a UTF-8 one
        }
    }
    return cells;
}

struct SequenceCount {
    int total = 0;
    int redundant = 0;
    std::size_t bytes = 0;
};

// Feeds the stream to a terminal emulator one piece at a time and counts
// the colour changes that left the colours as they were and the cursor
// moves that left the cursor where it stood.
SequenceCount count_sequences(const std::string& stream) {
    VTerm* vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    VTermScreen* vs = vterm_obtain_screen(vt);
    vterm_screen_reset(vs, 1);
    VTermState* state = vterm_obtain_state(vt);
    auto pen = [&] {
        VTermValue fg{};
        VTermValue bg{};
        vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
        vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
        return std::make_pair(std::string(reinterpret_cast<const char*>(&fg.color), sizeof fg.color),
                              std::string(reinterpret_cast<const char*>(&bg.color), sizeof bg.color));
    };
    auto cursor = [&] {
        VTermPos pos{};
        vterm_state_get_cursorpos(state, &pos);
        return std::make_pair(pos.row, pos.col);
    };
    // The terminal as a shell leaves it: the cursor on the bottom row.
    vterm_input_write(vt, "\x1b[25;1H", 7);
    SequenceCount count;
    std::size_t at = 0;
    while (at < stream.size()) {
        if (stream[at] != '\x1b') {
            const std::size_t next = std::min(stream.find('\x1b', at), stream.size());
            vterm_input_write(vt, stream.data() + at, next - at);
            at = next;
            continue;
        }
        std::size_t end = at + 2;
        while (end < stream.size() && (stream[end] < 0x40 || stream[end] > 0x7E)) {
            ++end;
        }
        const char final_byte = end < stream.size() ? stream[end] : '\0';
        const auto pen_before = pen();
        const auto cursor_before = cursor();
        vterm_input_write(vt, stream.data() + at, end + 1 - at);
        ++count.total;
        count.bytes += end + 1 - at;
        if (final_byte == 'm' && pen() == pen_before) {
            ++count.redundant;
        }
        if (std::string_view("HABCDfGd").find(final_byte) != std::string_view::npos && cursor() == cursor_before) {
            ++count.redundant;
        }
        at = end + 1;
    }
    vterm_free(vt);
    return count;
}

struct CallCount {
    long output_calls = 0;
    long writes = 0;
};

// Runs a program's main routine in a child process on a scripted terminal
// and counts its output calls and the writes they made.
CallCount count_calls(void (*routine)(), const std::string& keys) {
    int report[2];
    if (::pipe(report) != 0) {
        std::exit(2);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        testing_support::VtermScreen screen(rows, cols);
        testing_support::ScriptedTerminal terminal(screen);
        terminal.type(keys);
        console::attach_console(terminal, {cols, rows});
        routine();
        const CallCount count{static_cast<long>(console::output_calls()), terminal.writes()};
        if (::write(report[1], &count, sizeof count) != sizeof count) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    CallCount count{};
    if (::read(report[0], &count, sizeof count) != sizeof count) {
        (void)std::fputs("the counting run failed\n", stderr);
    }
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    return count;
}

bool all_met = true;

void figure(const char* what, double value, const char* unit, const std::string& target, bool met) {
    std::printf("  %-46s %12.3f %-4s  target %-10s %s\n", what, value, unit, target.c_str(), met ? "ok" : "MISSED");
    all_met = all_met && met;
}

// A measured time against its aim: printed, never counted as a miss.
void timed(const char* what, double value, const std::string& aim, bool within) {
    std::printf("  %-46s %12.3f %-4s  aim    %-10s %s\n", what, value, "", aim.c_str(), within ? "ok" : "above");
}

void info(const char* what, double value, const char* unit) { std::printf("  %-46s %12.3f %s\n", what, value, unit); }

// The answers the keys give, one line each, for the caption: "12, 5, Enter".
std::string answers_caption(const std::string& keys) {
    std::string caption;
    std::size_t from = 0;
    for (std::size_t end = keys.find('\n'); end != std::string::npos; end = keys.find('\n', from)) {
        const std::string line = keys.substr(from, end - from);
        caption += (caption.empty() ? "" : ", ") + (line.empty() ? std::string("Enter") : line);
        from = end + 1;
    }
    return caption;
}

// The time from starting the command to the text on the terminal's screen
// (median of 11 runs), the program then ended by SIGTERM; -1 when the text
// never came.
double time_to_text(const std::vector<std::string>& command, const testing_support::RunOptions& options,
                    std::string_view text) {
    std::vector<double> times;
    for (int k = 0; k < 11; ++k) {
        const auto start = Clock::now();
        testing_support::PtySession session(command, options);
        if (!session.wait_for_text(text)) {
            return -1;
        }
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        session.send_signal(SIGTERM);
        (void)session.wait_exit();
    }
    return median(times);
}

// Start-up to the first prompt with the keys coming from the terminal, so
// that the program asks the terminal what it is before its first screen:
// the terminal answers at once, late, or never, or it is far away (every
// byte each way crosses a link that takes the time, the answers too). The
// program waits for none of them.
double asked_start_up(const std::string& program, bool answers,
                      std::chrono::milliseconds late = std::chrono::milliseconds(0),
                      std::chrono::milliseconds link = std::chrono::milliseconds(0)) {
    testing_support::RunOptions options;
    options.answers = testing_support::TerminalAnswers{"", "", answers};
    options.answers->late = late;
    options.link_delay = link;
    return time_to_text({program}, options, " Jumlah data : ");
}

// cat showing the first prompt's text from a file behind the link: what a
// start that waits for nothing costs there.
double cat_behind_link(const std::string& cat_path, std::chrono::milliseconds link) {
    char path[] = "/tmp/console_bench_prompt_XXXXXX";
    const int fd = ::mkstemp(path);
    constexpr std::string_view prompt = " Jumlah data : ";
    if (fd < 0 || ::write(fd, prompt.data(), prompt.size()) != static_cast<ssize_t>(prompt.size())) {
        std::exit(2);
    }
    ::close(fd);
    testing_support::RunOptions options;
    options.link_delay = link;
    // cat ends at once; the text still crosses the link to the screen.
    std::vector<double> times;
    for (int k = 0; k < 11; ++k) {
        const auto start = Clock::now();
        testing_support::PtySession session(std::vector<std::string>{cat_path, path}, options);
        if (!session.wait_for_text(prompt)) {
            times.push_back(-1);
            break;
        }
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        (void)session.wait_exit();
    }
    ::unlink(path);
    return times.back() < 0 ? -1 : median(times);
}

void measure(const char* name, const std::string& program, void (*routine)(), const std::string& keys,
             double time_target, const std::string& cat_path, const std::string& hello_path) {
    std::printf("%s (80 x 25, answers %s)\n", name, answers_caption(keys).c_str());
    const PtyRun reference = run_in_pty({program}, keys);
    if (!WIFEXITED(reference.status) || WEXITSTATUS(reference.status) != 0) {
        std::printf("  the run failed (status %d)\n", reference.status);
        all_met = false;
        return;
    }
    const std::string stream = reference.output;
    char replay_path[] = "/tmp/console_bench_XXXXXX";
    const int fd = ::mkstemp(replay_path);
    if (fd < 0 || ::write(fd, stream.data(), stream.size()) != static_cast<ssize_t>(stream.size())) {
        std::exit(2);
    }
    ::close(fd);

    const std::size_t visible = visible_text_bytes(stream);
    const std::size_t cells = painted_cells(stream);
    const SequenceCount sequences = count_sequences(stream);
    info("bytes written to the terminal", static_cast<double>(stream.size()), "B");
    info("bytes of visible text (UTF-8, line ends)", static_cast<double>(visible), "B");
    info("bytes written / visible text", static_cast<double>(stream.size()) / static_cast<double>(visible), "");
    info("cells painted (visible text and blanks)", static_cast<double>(cells), "");
    figure("bytes written / cell painted", static_cast<double>(stream.size()) / static_cast<double>(cells), "",
           "<= 1.25", static_cast<double>(stream.size()) <= 1.25 * static_cast<double>(cells));
    info("escape sequences (their bytes)", sequences.total, "");
    info("  bytes in escape sequences", static_cast<double>(sequences.bytes), "B");
    figure("escape sequences that changed nothing", sequences.redundant, "", "0", sequences.redundant == 0);

    const CallCount calls = count_calls(routine, keys);
    // count_calls runs the program's main routine alone; the real run
    // (run_program) then hands the terminal's colours back, one more output
    // call, and one with bytes.
    constexpr long hand_back_calls = 1;
    const long output_calls = calls.output_calls + hand_back_calls;
    const long calls_with_bytes = calls.writes + hand_back_calls;
    info("output calls", static_cast<double>(output_calls), "");
    info("output calls that had bytes to send", static_cast<double>(calls_with_bytes), "");
    info("write system calls", static_cast<double>(reference.write_syscalls), "");
    figure("write system calls / output call with bytes",
           static_cast<double>(reference.write_syscalls) / static_cast<double>(calls_with_bytes), "", "1",
           reference.write_syscalls == calls_with_bytes);

    std::vector<double> program_times;
    std::vector<double> replay_times;
    std::vector<double> start_times;
    std::vector<double> hello_times;
    long max_rss = 0;
    for (int k = 0; k < timed_runs; ++k) {
        const PtyRun run = run_in_pty({program}, keys);
        program_times.push_back(run.seconds);
        max_rss = std::max(max_rss, run.max_rss_kb);
        replay_times.push_back(run_in_pty({cat_path, replay_path}, "").seconds);
        start_times.push_back(run_in_pty({program}, "", " Jumlah data : ").seconds_to_text);
        hello_times.push_back(run_in_pty({hello_path}, "", "hello").seconds_to_text);
    }
    ::unlink(replay_path);
    const double program_time = median(program_times);
    const double replay_time = median(replay_times);
    info("wall time of the run (median)", program_time * 1e3, "ms");
    info("wall time of cat replaying its bytes (median)", replay_time * 1e3, "ms");
    char target[16];
    (void)std::snprintf(target, sizeof target, "<= %.1f", time_target);
    timed("run / replay", program_time / replay_time, target, program_time <= time_target * replay_time);
    info("start-up to the first prompt (median)", median(start_times) * 1e3, "ms");
    info("minimal C++ program to its line (median)", median(hello_times) * 1e3, "ms");
    info("start-up / minimal program", median(start_times) / median(hello_times), "");
    info("start-up, asked terminal answering (median)", asked_start_up(program, true) * 1e3, "ms");
    info("start-up, asked terminal silent (median)", asked_start_up(program, false) * 1e3, "ms");
    info("start-up, answers 300 ms late (median)", asked_start_up(program, true, std::chrono::milliseconds(300)) * 1e3,
         "ms");
    // Behind the link the first prompt can come no sooner than the link's
    // one way (half its round trip) after the start: as soon as cat's text.
    constexpr std::chrono::milliseconds link{150};
    info("150 ms link: round trip", static_cast<double>(2 * link.count()), "ms");
    info("150 ms link: start-up, answering (median)",
         asked_start_up(program, true, std::chrono::milliseconds(0), link) * 1e3, "ms");
    info("150 ms link: start-up, silent (median)",
         asked_start_up(program, false, std::chrono::milliseconds(0), link) * 1e3, "ms");
    info("150 ms link: cat to the same text (median)", cat_behind_link(cat_path, link) * 1e3, "ms");
    info("peak resident memory", static_cast<double>(max_rss) / 1024.0, "MiB");
}

// The trace while its window is resized hundreds or thousands of times a
// second, side by side with runs in a still window, in turn.
void measure_storm(const char* name, const std::string& program, const std::string& keys) {
    std::printf("%s while the window is resized (80 x 25 and 79 x 24 in turn, answers %s)\n", name,
                answers_caption(keys).c_str());
    for (const int per_second : {500, 5000}) {
        const std::chrono::microseconds period(1000000 / per_second);
        std::vector<double> still_times;
        std::vector<double> storm_times;
        std::vector<double> storm_bytes;
        double still_bytes = 0;
        for (int k = 0; k < timed_runs; ++k) {
            const PtyRun still = run_in_pty({program}, keys);
            const PtyRun stormy = run_in_pty({program}, keys, {}, period);
            if (!WIFEXITED(stormy.status) || WEXITSTATUS(stormy.status) != 0) {
                std::printf("  the run in the storm failed (status %d)\n", stormy.status);
                all_met = false;
                return;
            }
            still_times.push_back(still.seconds);
            storm_times.push_back(stormy.seconds);
            storm_bytes.push_back(static_cast<double>(stormy.output.size()));
            still_bytes = static_cast<double>(still.output.size());
        }
        std::printf("  %d resizes a second:\n", per_second);
        info("  wall time, still window (median)", median(still_times) * 1e3, "ms");
        info("  wall time, in the storm (median)", median(storm_times) * 1e3, "ms");
        info("  in the storm / still", median(storm_times) / median(still_times), "");
        info("  bytes written, still window", still_bytes, "B");
        info("  bytes written, in the storm (median)", median(storm_bytes), "B");
    }
}

// The bytes of the 12/75 trace, from the value's Enter to the closing
// pause with nothing left unread, on a terminal that takes 12 KiB/s, as
// over a slow link: in a still window, or with 200 resizes 5 ms apart from
// the Enter on (81 x 26 and 80 x 25 in turn, so that it ends as it began).
// -1 when the run does not come to its closing pause.
double slow_terminal_bytes(const std::string& program, bool storm) {
    constexpr double bytes_per_second = 12.0 * 1024.0;
    constexpr int resizes = 200;
    constexpr std::chrono::milliseconds gap{5};
    testing_support::PtySession session(program);
    if (!session.wait_for_text(" Jumlah data : ")) {
        return -1;
    }
    session.type("12\r");
    if (!session.wait_for_text(" Data yang akan dicari : ")) {
        return -1;
    }
    const std::size_t from = session.received().size();
    session.type("75\r");
    const auto start = Clock::now();
    const auto give_up = start + std::chrono::seconds(60);
    int resized = 0;
    while (Clock::now() < give_up) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const auto due = static_cast<std::size_t>(elapsed * bytes_per_second);
        const std::size_t taken = session.received().size() - from;
        if (taken < due) {
            session.pump_some(std::min<std::size_t>(due - taken, 8192));
        }
        if (storm && resized < resizes && Clock::now() - start >= resized * gap) {
            const bool larger = resized++ % 2 == 0;
            session.resize_window(larger ? 26 : 25, larger ? 81 : 80);
        }
        const bool storm_over = !storm || resized == resizes;
        if (storm_over && session.received().find("Data ditemukan", from) != std::string::npos &&
            session.unread_output() == 0 && session.waiting_for_key()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto bytes = static_cast<double>(session.received().size() - from);
    const bool done = Clock::now() < give_up;
    session.send_signal(SIGTERM);
    (void)session.wait_exit();
    return done ? bytes : -1;
}

void measure_slow_storm(const char* name, const std::string& program) {
    std::printf("%s on a terminal that takes 12 KiB/s, 200 resizes 5 ms apart (answers 12, 75)\n", name);
    std::vector<double> still;
    std::vector<double> stormy;
    for (int k = 0; k < 3; ++k) {
        still.push_back(slow_terminal_bytes(program, false));
        stormy.push_back(slow_terminal_bytes(program, true));
    }
    info("  bytes written, still window (median)", median(still), "B");
    info("  bytes written, in the storm (median)", median(stormy), "B");
    info("  in the storm / still", median(stormy) / median(still), "");
}

// How often the process has gone to sleep and been woken (Linux).
long wakeups_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return -1;
}

// Wakeups of a process left waiting for a key, in a pseudo-terminal of
// its own, over the time: from the moment it waits (after `ready` shows)
// with all that the terminal sent it read. (The terminal's answers to the
// start's questions may come after the prompt, which the start does not
// wait for: on a busy machine the count then began before they were read.)
long idle_wakeups(const std::string& program, const std::string& ready, std::chrono::milliseconds time) {
    testing_support::PtySession session(program);
    if (!session.wait_until([&] {
            return (ready.empty() || session.received().find(ready) != std::string::npos) &&
                   session.unread_input() == 0 && session.waiting_for_key();
        })) {
        return -1;
    }
    const long before = wakeups_of(session.pid());
    session.pump_for(time);
    const long after = wakeups_of(session.pid());
    session.send_signal(SIGKILL);
    (void)session.wait_exit();
    return before < 0 || after < 0 ? -1 : after - before;
}

// A program waiting for a key sleeps until one comes (or a signal), as
// cat does: counted side by side over the same time.
void measure_idle(const char* name, const std::string& program, const std::string& cat_path) {
    constexpr std::chrono::seconds idle_time{2};
    std::printf("%s waiting at its first prompt, %lld s\n", name, static_cast<long long>(idle_time.count()));
    const long program_wakeups = idle_wakeups(program, " Jumlah data : ", idle_time);
    const long cat_wakeups = idle_wakeups(cat_path, "", idle_time);
    info("wakeups of cat waiting in the same place", static_cast<double>(cat_wakeups), "");
    figure("wakeups while waiting", static_cast<double>(program_wakeups), "", "<= cat's",
           program_wakeups >= 0 && cat_wakeups >= 0 && program_wakeups <= cat_wakeups);
}

} // namespace

int main() {
    std::printf("console_bench: figures per program, side by side with their floors\n\n");
    measure("trace_search", built_paths::trace_search, trace_search, "12\n5\n\n", 1.3, "/bin/cat", built_paths::hello);
    std::printf("\n");
    measure("plain_search", built_paths::plain_search, plain_search, "12\n75\n\n", 1.3, "/bin/cat", built_paths::hello);
    std::printf("\n");
    measure_storm("trace_search", built_paths::trace_search, "12\n5\n\n");
    measure_slow_storm("trace_search", built_paths::trace_search);
    measure_idle("trace_search", built_paths::trace_search, "/bin/cat");
    measure_idle("plain_search", built_paths::plain_search, "/bin/cat");
    std::printf("\n%s\n", all_met ? "all targets met" : "some targets MISSED");
    return all_met ? 0 : 1;
}
