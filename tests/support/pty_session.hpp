// Runs a built program in a pseudo-terminal of a chosen size, as a user's
// terminal would, and shows what it writes on a real terminal emulator.
#pragma once

#include "vterm_screen.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

namespace testing_support {

struct RunOptions {
    int rows = 25;
    int cols = 80;
    // Standard input from a pipe holding these bytes instead of the terminal.
    std::optional<std::string> piped_input;
    // Standard output to a file instead of the terminal.
    bool stdout_to_file = false;
    // Standard output to a pipe that nobody reads any more.
    bool stdout_to_broken_pipe = false;
    // Standard input or output closed before the program starts.
    bool close_stdin = false;
    bool close_stdout = false;
    // The terminal starts without echo: for programs (wine's console) that
    // switch it to their own mode only some time after their first output.
    bool echo_off = false;
    // How the terminal fills erased cells: GNU screen and others do not
    // use the current colours.
    Erase erase = Erase::CurrentColours;
    // The size the terminal reports, when it is not the real one (0 x 0).
    std::optional<std::pair<int, int>> reported_rows_cols;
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

class PtySession {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds patience{10000};

    explicit PtySession(const std::string& program, RunOptions options = {});
    // The program and its arguments, such as a Windows program under wine.
    explicit PtySession(const std::vector<std::string>& command, RunOptions options = {});
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Sends bytes as keys, in one write.
    void type(std::string_view keys) const;
    // Sends the bytes one write each, with a pause between them.
    void type_slowly(std::string_view keys, std::chrono::milliseconds gap);
    // Changes the size the terminal reports (the emulator keeps its own).
    void resize(int rows, int cols) const;
    void send_signal(int signal) const;

    // Shows the program's output until the condition holds or the time is up.
    bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = patience);
    bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = patience);
    // Waits for the program to end and shows all it wrote.
    std::optional<Ending> wait_exit(std::chrono::milliseconds timeout = patience);

    VtermScreen& screen() { return screen_; }
    [[nodiscard]] termios terminal_mode() const;
    [[nodiscard]] std::string stdout_contents() const;
    // Everything the program wrote to the terminal.
    [[nodiscard]] const std::string& received() const { return received_; }

private:
    bool pump(int timeout_ms);

    VtermScreen screen_;
    int master_ = -1;
    int slave_ = -1;
    pid_t child_ = -1;
    std::optional<Ending> ending_;
    std::string stdout_path_;
    std::string received_;
};

// Replaces the process with the command, looked up on PATH; exits with 127
// when it cannot be run. For the child side of a fork.
[[noreturn]] void exec_command(const std::vector<std::string>& command);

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
