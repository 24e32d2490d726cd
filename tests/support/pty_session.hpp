// Runs a built program in a pseudo-terminal of a chosen size, as a user's
// terminal would, and shows what it writes on a real terminal emulator.
#pragma once

#include "vterm_screen.hpp"

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <thread>
#include <vector>

namespace testing_support {

// How a job-control shell starts the program (JobSession): a session
// leader that owns the terminal hands its foreground to the job, or keeps
// it.
enum class Job { Foreground, Background };

// Where the program's standard input comes from.
enum class Input {
    Terminal,
    Pipe,   // a pipe holding RunOptions::piped_input
    Closed, // closed before the program starts
};

// Where the program's standard output goes.
enum class Output {
    Terminal,
    File,
    BrokenPipe, // a pipe that nobody reads any more
    FullPipe,   // a pipe already full, read only when the test says (drain_stdout)
    Closed,     // closed before the program starts
};

// How the terminal answers what a program asks it at start, in place of
// the emulator's own answers (both device attributes, no cursor colour).
struct TerminalAnswers {
    std::string secondary_attributes; // to "ESC [ > c"; empty: no answer
    std::string cursor_colour;        // to "ESC ] 12 ; ? BEL"; empty: no answer
    bool primary_attributes = true;   // "ESC [ c" answered, as every terminal does
    std::string primary_answer = "\x1b[?64;1;2;6;22c";
    // As a terminal far away, or slow, answers: each answer this long after
    // the request was read, and the first one cut after that many bytes,
    // the rest after the pause (0: whole).
    std::chrono::milliseconds late{0};
    std::size_t split_at = 0;
    std::chrono::milliseconds split_pause{0};
};

// The terminal, and for a program started straight from the test
// (PtySession) its streams and its start; a job (JobSession) takes only
// the terminal's part.
struct RunOptions {
    int rows = 25;
    int cols = 80;
    Input input = Input::Terminal;
    std::string piped_input;
    Output output = Output::Terminal;
    // Descriptors 3 and up to this one left open for the program, as by a
    // parent that leaks them: the terminal it opens gets the next number.
    int leaked_descriptors_up_to = 0;
    // The terminal's open file left non-blocking, as another program may
    // leave it.
    bool nonblocking_terminal = false;
    // The terminal starts without echo: for programs (wine's console) that
    // switch it to their own mode only some time after their first output.
    bool echo_off = false;
    // How the terminal fills erased cells: GNU screen and others do not
    // use the current colours.
    Erase erase = Erase::CurrentColours;
    // Signals ignored when the program starts, as nohup leaves SIGHUP.
    std::vector<int> ignored_signals;
    // Signals blocked when the program starts, as a parent may leave them.
    std::vector<int> blocked_signals;
    // Standard input from a terminal of its own (a second pseudo-terminal,
    // in the mode a fresh one starts in), not the one the program shows
    // its screen on; keys for it come with type_on_keyboard.
    bool keyboard_elsewhere = false;
    // A program started straight from the test has the terminal as its
    // controlling terminal; without, it is only its standard streams, as
    // under `setsid` (no job control: a stop signal is discarded).
    bool controlling_terminal = true;
    // The size the terminal reports, when it is not the real one (0 x 0).
    std::optional<std::pair<int, int>> reported_rows_cols;
    // The terminal's answers, when not the emulator's.
    std::optional<TerminalAnswers> answers;
    // The terminal far away, as over ssh: every byte each way (keys, the
    // terminal's answers, the program's output) arrives this long after it
    // was sent. Bytes cross only while the session shows the output (its
    // waits and pumps), not in the waits that read nothing.
    std::chrono::milliseconds link_delay{0};
};

// How a program ended.
struct Ending {
    bool exited = false;
    int status = -1; // exit status, or the signal that ended it
    friend bool operator==(const Ending&, const Ending&) = default;
};
std::string describe(const Ending& ending);
Ending exit_status(int code);
Ending killed_by(int signal);

// A command's argument vector, made before a fork so that the child only
// executes it: nothing is allocated after the fork.
class Argv {
public:
    explicit Argv(std::vector<std::string> command);
    // Replaces the process with the command, looked up on PATH; exits with
    // 127 when it cannot be run. For the child side of a fork.
    [[noreturn]] void exec() const;

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

// A program on a pseudo-terminal of its own, shown on the emulator: what
// both ways of starting it share.
class TerminalSession {
public:
    using Clock = std::chrono::steady_clock;
    // How long a wait lasts before it fails: 10 s, times TEST_PATIENCE_SCALE
    // for a build that runs several times slower (the sanitizers' preset
    // sets it).
    static const std::chrono::milliseconds patience;

    virtual ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Sends bytes as keys, in one write (over a slow link, once they arrive).
    void type(std::string_view keys) const;
    // Sends bytes as keys to the other terminal (RunOptions::keyboard_elsewhere).
    void type_on_keyboard(std::string_view keys) const;
    // The other terminal's mode.
    [[nodiscard]] termios keyboard_mode() const;
    // Sends the bytes one write each, with a pause between them.
    void type_slowly(std::string_view keys, std::chrono::milliseconds gap);
    // Changes the size the terminal reports (the emulator keeps its own).
    void resize(int rows, int cols) const;
    // Changes both, as when the user resizes the terminal's window.
    void resize_window(int rows, int cols);
    void send_signal(int signal) const;

    // What the program has written that the emulator has not read yet.
    [[nodiscard]] std::size_t unread_output() const;
    // Waits until the condition holds or the time is up, without reading
    // what the program writes, as a terminal that does not read.
    static bool wait_unread_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = patience);
    // Others write blanks to the terminal, which reads nothing meanwhile,
    // until it no longer reports room to write (it still has a little).
    void fill_output_until_not_writable() const;
    // The program's process is stopped (Linux: read from /proc).
    [[nodiscard]] bool stopped() const;
    // Waits for the program to end without reading what it writes.
    std::optional<Ending> wait_exit_unread(std::chrono::milliseconds timeout);

    // Shows the program's output for the time.
    void pump_for(std::chrono::milliseconds time);
    // Shows at most that many bytes of what the program has written, as
    // a terminal that draws slowly reads them, without waiting.
    void pump_some(std::size_t most);
    // Shows the program's output until the condition holds or the time is up.
    bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = patience);
    bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = patience);
    // Waits for the program to end and shows all it wrote.
    std::optional<Ending> wait_exit(std::chrono::milliseconds timeout = patience);

    VtermScreen& screen() { return screen_; }
    // The program's process.
    [[nodiscard]] pid_t pid() const { return program_; }
    [[nodiscard]] termios terminal_mode() const;
    // Sets the terminal's mode, as the shell's line editor does while it
    // reads a command.
    void set_terminal_mode(const termios& mode) const;
    // What has been typed that the program has not read yet.
    [[nodiscard]] std::size_t unread_input() const;
    // The program is asleep waiting for its standard input (Linux: read
    // from /proc), not stopped, not in a handler's write, not running.
    [[nodiscard]] bool waiting_for_key() const;
    // The program's process as a line, for messages: its state, its system
    // call, the terminal's mode and what it has not read.
    [[nodiscard]] std::string process_state() const;
    // Everything the program wrote to the terminal.
    [[nodiscard]] const std::string& received() const { return received_; }
    // How many of the program's requests have been answered in full (the
    // late and split answers written).
    [[nodiscard]] std::size_t requests_answered() const { return requests_answered_; }
    // Nothing is on its way over the slow link, either way, and no late
    // answer is waiting to be sent.
    [[nodiscard]] bool link_idle() const { return to_program_.empty() && to_terminal_.empty() && due_.empty(); }
    // How many of the terminal's answers (the emulator's or those of
    // RunOptions::answers, in pieces as they are written) have reached the
    // program's side.
    [[nodiscard]] std::size_t answers_arrived() const { return answers_arrived_; }
    // How many answers had reached the program's side when the byte of
    // received() at the offset was taken from it.
    [[nodiscard]] std::size_t answers_arrived_before(std::size_t offset) const;

protected:
    // Opens the terminal; the derived class starts the program on it.
    explicit TerminalSession(const RunOptions& options);
    // Notes the program's ending, if it has ended.
    virtual void poll_ending() = 0;
    bool pump(int timeout_ms, std::size_t most = 8192);
    // Answers the requests written since the last ones answered.
    void answer_requests();
    // An answer, now or when due; and the answers that are due by now.
    void send_answer(std::string_view bytes);
    void write_due_answers();
    // Bytes for the program, now or over the link; those of the link that
    // have arrived, each way; the program's output read, shown now or sent
    // over the link.
    void send_to_program(std::string_view bytes, bool answer = false) const;
    void deliver_due();
    void from_program(std::string_view bytes);
    void show(std::string_view bytes, std::size_t answers_before);

    VtermScreen screen_;
    std::optional<TerminalAnswers> answers_;
    std::size_t answered_to_ = 0;
    struct DueBytes {
        Clock::time_point at;
        std::string bytes;
        bool ends_answer;
    };
    std::deque<DueBytes> due_;
    std::size_t requests_answered_ = 0;
    bool split_done_ = false;
    std::chrono::milliseconds link_{0};
    struct InFlight {
        Clock::time_point at;
        std::string bytes;
        bool answer = false;            // to the program: one of the terminal's answers
        std::size_t answers_before = 0; // to the terminal: answers_arrived_ when it was read
    };
    // For each piece of received_, where it ends and InFlight::answers_before.
    std::vector<std::pair<std::size_t, std::size_t>> answers_before_pieces_;
    mutable std::deque<InFlight> to_program_;
    std::deque<InFlight> to_terminal_;
    mutable std::size_t answers_arrived_ = 0;
    int master_ = -1;
    int slave_ = -1;
    int keyboard_master_ = -1;
    int keyboard_slave_ = -1;
    pid_t program_ = -1;
    std::optional<Ending> ending_;
    std::string received_;
};

// The program started straight from the test, a session leader of its own
// with the terminal as its controlling terminal.
class PtySession final : public TerminalSession {
public:
    explicit PtySession(const std::string& program, RunOptions options = {});
    // The program and its arguments, such as a Windows program under wine.
    explicit PtySession(const std::vector<std::string>& command, RunOptions options = {});
    ~PtySession() override;
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    [[nodiscard]] std::string stdout_contents() const;
    // For Output::FullPipe: reads the pipe from now on, until it closes.
    void drain_stdout();
    // The most memory the program held, once it has ended (0 before).
    [[nodiscard]] long peak_memory_kib() const { return peak_memory_kib_; }

private:
    void poll_ending() override;

    long peak_memory_kib_ = 0;
    int full_pipe_ = -1;
    std::thread drainer_;
    std::string stdout_path_;
};

// The program as a job of a job-control shell, which owns the terminal:
// the shell takes the terminal back when the job stops, and continues it
// in the foreground or the background when the test says.
class JobSession final : public TerminalSession {
public:
    JobSession(const std::string& program, Job job, const RunOptions& options = {});
    // The program and its arguments, such as a program under an emulator.
    JobSession(const std::vector<std::string>& command, Job job, const RunOptions& options = {});
    ~JobSession() override;
    JobSession(const JobSession&) = delete;
    JobSession& operator=(const JobSession&) = delete;

    // Waits until the job has stopped (each stop is told once, in order),
    // and tells by which signal. The shell then takes the terminal back in
    // its own mode.
    std::optional<int> wait_stopped(std::chrono::milliseconds timeout = patience);
    // The stops and continues the shell has seen so far, oldest first ('S'
    // and the signal, or 'C' and 0), taken from the list.
    std::vector<std::pair<char, int>> take_job_events();
    // The terminal's mode as the job left it when it stopped.
    [[nodiscard]] const termios& mode_at_stop() const { return mode_at_stop_; }
    // Once the shell has handled every stop and continue of the job so
    // far (and taken the terminal at each stop): whether the job has the
    // terminal. Nothing when the shell does not answer in time.
    std::optional<bool> job_has_terminal(std::chrono::milliseconds timeout = patience);
    // The shell continues the job, with the terminal or without.
    void continue_in_foreground() const;
    void continue_in_background() const;
    // Text that others (the shell) write to the terminal.
    void shell_writes(std::string_view text) const;

private:
    void poll_ending() override;
    // Reads what the shell reports of its job; true when something came.
    bool read_reports();

    pid_t shell_ = -1;
    int commands_ = -1;
    int reports_ = -1;
    // The stops reported and not yet waited for, oldest first.
    struct Stop {
        int signal;
        termios mode;
    };
    std::deque<Stop> stops_;
    std::vector<std::pair<char, int>> job_events_;
    std::optional<bool> job_has_terminal_;
    termios mode_at_stop_{};
};

// The mode a fresh terminal starts in, as a login shell leaves it.
termios cooked_mode();
bool same_mode(const termios& a, const termios& b);

struct DetachedRun {
    Ending ending;
    std::string out;
    std::string err;
};
// Runs the program with no terminal at all: a new session, standard input
// from /dev/null, standard output and error captured.
DetachedRun run_without_terminal(const std::vector<std::string>& command);

} // namespace testing_support
