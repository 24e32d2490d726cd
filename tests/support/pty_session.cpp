/*
 * Runs programs on a pseudo-terminal and plays the terminal and its user at the master end.
 * TerminalSession moves the bytes: pump reads the master, logs and shows what came, and sends
 * answers back, with queues for whatever a slow link or a late answer holds up. PtySession starts
 * the program as its own child; JobSession starts a small shell that runs it as a job and reports
 * over a pipe. Both fill ending_ through poll_ending, which the waits for an end call repeatedly.
 * No thread serves the terminal, so its output stays unread until a method pumps.
 */
#include "pty_session.hpp"

#include "platform/posix_terminal.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace testing_support {

namespace {
// The base is ten seconds: a scale of 3 gives thirty, while an unset, zero or negative one leaves
// ten.
std::chrono::milliseconds scaled_patience() {
    const char* scale =
        std::getenv("TEST_PATIENCE_SCALE"); // NOLINT(concurrency-mt-unsafe): read before any thread starts
    const int factor = scale != nullptr ? std::atoi(scale) : 1; // NOLINT(cert-err34-c): 0 on junk, then 1
    return std::chrono::milliseconds(10000) * std::max(factor, 1);
}
} // namespace

const std::chrono::milliseconds TerminalSession::patience = scaled_patience();

namespace {

// The child starts as a shell starts a job in the foreground: every signal
// at its default action and none blocked, whatever the tests inherited
// (a background job of a script has SIGINT and SIGQUIT ignored); then the
// ones the test asks to be ignored.
void default_signals(const std::vector<int>& ignored, const std::vector<int>& blocked = {}) {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            (void)std::signal(sig, SIG_DFL);
        }
    }
    // exec keeps the signal mask, so the program starts with just these signals blocked; an empty
    // list clears whatever was inherited.
    sigset_t mask;
    sigemptyset(&mask);
    for (const int sig : blocked) {
        sigaddset(&mask, sig);
    }
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    // This has to follow the loop over all signals, which would undo it. An ignored signal stays
    // ignored across exec.
    for (const int sig : ignored) {
        (void)std::signal(sig, SIG_IGN);
    }
}

// Descriptors 3..last open on /dev/null, kept across exec.
void leak_descriptors(int last) {
    if (last < 3) {
        return;
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // A descriptor's number must lie below the soft limit. With last at 1100 and a limit of 1024,
    // 1024 <= 1116 holds and the limit goes up to 1164, or to the hard limit if that is lower.
    if (limit.rlim_cur <= static_cast<rlim_t>(last) + 16) {
        limit.rlim_cur = std::min(limit.rlim_max, static_cast<rlim_t>(last) + 64);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const int null_fd = ::open("/dev/null", O_RDWR);
    for (int fd = 3; fd <= last; ++fd) {
        // dup2 onto the same number does nothing, and null_fd was opened without close-on-exec, so
        // it can stay as it is.
        if (fd != null_fd) {
            ::dup2(null_fd, fd);
        }
    }
}

// Turns a wait status into an Ending, whose status is an exit code or a signal number depending on
// exited. On Linux a raw 256 is exit status 1, and a raw 9 is an end by signal 9; a status that is
// neither kind gives -1.
Ending decode(int status) {
    if (WIFEXITED(status)) {
        return {true, WEXITSTATUS(status)};
    }
    return {false, WIFSIGNALED(status) ? WTERMSIG(status) : -1};
}

void write_fully(int fd, std::string_view bytes) { console::write_fully(fd, bytes.data(), bytes.size()); }

// Returns once every write end of the pipe is closed, so the caller must first close its own copy
// or this waits for ever. A read error ends it too, with what had come so far.
std::string read_all(int fd) {
    std::string all;
    char buf[4096];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return all;
        }
        all.append(buf, static_cast<std::size_t>(n));
    }
}

} // namespace

// pointers_ points into the strings of words_, which must not change afterwards, and ends with the
// null that execvp looks for. Callers build it before fork, so the child has no memory to allocate
// for it.
Argv::Argv(std::vector<std::string> command) : words_(std::move(command)) {
    pointers_.reserve(words_.size() + 1);
    for (auto& word : words_) {
        pointers_.push_back(word.data());
    }
    pointers_.push_back(nullptr);
}

// execvp comes back only when it fails; 127 is the status shells give for a command that cannot be
// run. _exit leaves out the exit handlers and the buffered output that the child copied from the
// tests.
void Argv::exec() const {
    ::execvp(pointers_[0], pointers_.data());
    ::_exit(127);
}

std::string describe(const Ending& ending) {
    return (ending.exited ? "exit status " : "signal ") + std::to_string(ending.status);
}
Ending exit_status(int code) { return {true, code}; }
Ending killed_by(int signal) { return {false, signal}; }

// The mode is written out in full, so it does not depend on the terminal the tests themselves run
// in, if there is one.
termios cooked_mode() {
    termios mode{};
    mode.c_iflag = ICRNL | IXON | IUTF8;
    mode.c_oflag = OPOST | ONLCR;
    mode.c_cflag = CS8 | CREAD;
    mode.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    struct Control {
        std::size_t index;
        cc_t value;
    };
    // A control key's value is its letter's place in the alphabet: VINTR 3 is Ctrl-C and VEOF 4 is
    // Ctrl-D. Slots not listed stay zero, which on Linux switches that character off.
    const Control defaults[] = {{VINTR, 3},     {VQUIT, 28}, {VERASE, 127}, {VKILL, 21},  {VEOF, 4},
                                {VSTART, 17},   {VSTOP, 19}, {VSUSP, 26},   {VLNEXT, 22}, {VWERASE, 23},
                                {VREPRINT, 18}, {VMIN, 1},   {VTIME, 0}};
    for (const Control& control : defaults) {
        mode.c_cc[control.index] = control.value;
    }
    cfsetispeed(&mode, B38400);
    cfsetospeed(&mode, B38400);
    return mode;
}

// The fields are compared one by one, since padding in the struct could differ between two equal
// modes.
bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TerminalSession::TerminalSession(const RunOptions& options)
    : screen_(options.rows, options.cols, options.erase), link_(options.link_delay) {
    termios mode = cooked_mode();
    if (options.echo_off) {
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    }
    // The size the program is told can differ from the size of the emulated screen; without
    // reported_rows_cols the two agree.
    const auto [rows, cols] = options.reported_rows_cols.value_or(std::pair{options.rows, options.cols});
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    // Both ends are then marked close-on-exec. The program gets its terminal through dup2, whose
    // copies lack that mark, so it never holds the master or a spare slave.
    if (::openpty(&master_, &slave_, nullptr, &mode, &size) != 0) {
        throw std::runtime_error("openpty failed");
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    if (options.answers) {
        answers_ = options.answers;
    } else {
        // The emulator's own replies are hooked up only when no scripted answers are given, or a
        // request could be answered twice. The callback holds this, so the session must stay at
        // its address.
        screen_.on_reply([this](std::string_view reply) { send_to_program(reply, true); });
    }
    // The second terminal serves as standard input alone, while the screen stays on the first. It
    // has its own mode, which keyboard_mode reads.
    if (options.keyboard_elsewhere) {
        termios fresh = cooked_mode();
        if (::openpty(&keyboard_master_, &keyboard_slave_, nullptr, &fresh, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
        ::fcntl(keyboard_master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(keyboard_slave_, F_SETFD, FD_CLOEXEC);
    }
    if (options.nonblocking_terminal) {
        ::fcntl(slave_, F_SETFL, O_NONBLOCK); // the open file the program shares
    }
}

// The derived destructors have run by now and reaped their child, so the terminal is not taken
// away from a live session.
TerminalSession::~TerminalSession() {
    ::close(master_);
    ::close(slave_);
    if (keyboard_master_ >= 0) {
        ::close(keyboard_master_);
        ::close(keyboard_slave_);
    }
}

PtySession::PtySession(const std::string& program, RunOptions options)
    : PtySession(std::vector<std::string>{program}, std::move(options)) {}

// Everything that replaces the terminal is opened before the fork, since both sides need it: the
// child copies its ends onto descriptors 0 to 2, and the parent then closes the ends it has no use
// for.
PtySession::PtySession(const std::vector<std::string>& command, RunOptions options) : TerminalSession(options) {
    int input_pipe[2] = {-1, -1};
    if (options.input == Input::Pipe && ::pipe2(input_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    int out_fd = -1;
    if (options.output == Output::File) {
        std::string path = "/tmp/pty_session_stdout_XXXXXX";
        out_fd = ::mkostemp(path.data(), O_CLOEXEC);
        // mkostemp writes the final name over the X's in path, so the name is kept only after the
        // call.
        stdout_path_ = path;
    }
    if (options.output == Output::BrokenPipe || options.output == Output::FullPipe) {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        out_fd = pipe_fds[1];
        // With the read end gone before the program starts, its first write to standard output
        // raises SIGPIPE, or fails with EPIPE if that signal is ignored.
        if (options.output == Output::BrokenPipe) {
            ::close(pipe_fds[0]);
        } else {
            // The pipe is filled without blocking until a write fails; at Linux's usual 64 KiB
            // that takes sixteen writes. Blocking is then switched back on, because the flag
            // belongs to the open file the program shares, and its write must wait until
            // drain_stdout makes room.
            full_pipe_ = pipe_fds[0];
            ::fcntl(out_fd, F_SETFL, O_NONBLOCK);
            const std::string filler(4096, '.');
            while (::write(out_fd, filler.data(), filler.size()) > 0) {
            }
            ::fcntl(out_fd, F_SETFL, 0);
        }
    }

    const Argv argv(command);
    program_ = ::fork();
    if (program_ == 0) {
        ::setsid();
        // TIOCSCTTY works only for a session leader that has no terminal yet, hence the setsid
        // before it. Without a controlling terminal, a typed Ctrl-C sends the program no signal.
        if (options.controlling_terminal) {
            ::ioctl(slave_, TIOCSCTTY, 0);
        }
        ::dup2(options.input == Input::Pipe ? input_pipe[0] : (keyboard_slave_ >= 0 ? keyboard_slave_ : slave_),
               STDIN_FILENO);
        ::dup2(out_fd >= 0 ? out_fd : slave_, STDOUT_FILENO);
        ::dup2(slave_, STDERR_FILENO);
        if (options.input == Input::Closed) {
            ::close(STDIN_FILENO);
        }
        if (options.output == Output::Closed) {
            ::close(STDOUT_FILENO);
        }
        // This comes after the standard descriptors are set up, because it overwrites the numbers
        // from 3 up, where the originals may lie.
        leak_descriptors(options.leaked_descriptors_up_to);
        default_signals(options.ignored_signals, options.blocked_signals);
        // A program that ends by SIGQUIT leaves no core file behind.
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        argv.exec();
    }
    // The program must hold the only write end, or the thread that drains a full pipe would never
    // see its end.
    if (out_fd >= 0) {
        ::close(out_fd);
    }
    if (options.input == Input::Pipe) {
        ::close(input_pipe[0]);
        // Large inputs are written by a helper so that the program can be
        // reading while we wait on it; a program that stops reading ends
        // the writing.
        (void)std::signal(SIGPIPE, SIG_IGN);
        // The thread owns the descriptor and the bytes, so it can outlive this session, and its
        // close gives the program end of input. With SIGPIPE ignored, a program that ends early
        // makes the write fail instead of killing the tests.
        std::thread([fd = input_pipe[1], data = std::move(options.piped_input)] {
            write_fully(fd, data);
            ::close(fd);
        }).detach();
    }
}

// A program already reaped is not signalled, as its pid may belong to another process by now. The
// kill comes before the join: the drainer reads until the program's end of the pipe closes.
PtySession::~PtySession() {
    if (!ending_ && program_ > 0) {
        ::kill(program_, SIGKILL);
        int status = 0;
        ::waitpid(program_, &status, 0);
    }
    if (drainer_.joinable()) {
        drainer_.join();
    }
    if (full_pipe_ >= 0) {
        ::close(full_pipe_);
    }
    if (!stdout_path_.empty()) {
        ::unlink(stdout_path_.c_str());
    }
}

// wait4 reaps the program, which can happen only once, so ending_ guards against asking again. It
// is used in place of waitpid for the memory peak, which Linux gives in KiB.
void PtySession::poll_ending() {
    int status = 0;
    rusage usage{};
    if (!ending_ && ::wait4(program_, &status, WNOHANG, &usage) == program_) {
        peak_memory_kib_ = usage.ru_maxrss;
        ending_ = decode(status);
    }
}

namespace {

// What the shell reports of its job: its process, a stop, its end.
struct Report {
    // 'P' started (value: pid), 'S' stopped (signal), 'C' continued, 'E'
    // ended (wait status), 'Y' answer to 's' (1: the job has the terminal)
    char kind;
    int value;
    termios mode; // for 'S': the terminal's mode as the job left it
};

// A record is far shorter than PIPE_BUF, so it enters the pipe whole and read_reports does not
// meet half of one.
void report(int fd, Report r) { (void)!::write(fd, &r, sizeof r); }

// The shell: a session leader that owns the terminal, runs the command as
// a job in its own process group, and does what a job-control shell does
// when the job stops (takes the terminal back and restores its own mode)
// and on `fg` or `bg`. Commands come one byte each: 'f' or 'b', or 's' to
// handle what the job did so far and tell who has the terminal.
[[noreturn]] void run_shell(int slave, int commands, int reports, const Argv& argv, bool foreground) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    // The shell changes the terminal while the job's group is in front. At its default action
    // SIGTTOU would stop it for that.
    for (const int sig : {SIGTTOU, SIGTTIN, SIGTSTP}) {
        (void)std::signal(sig, SIG_IGN);
    }
    const termios own_mode = cooked_mode();
    const pid_t job = ::fork();
    if (job == 0) {
        ::setpgid(0, 0);
        // The child does this before default_signals, while it still ignores SIGTTOU as inherited;
        // at the default action, taking the terminal from a background group would stop it.
        if (foreground) {
            ::tcsetpgrp(slave, ::getpid());
        }
        default_signals({});
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        argv.exec();
    }
    ::setpgid(job, job);
    // Parent and child both set the group and hand over the terminal, so it does not matter which
    // of them runs first after the fork.
    if (foreground) {
        ::tcsetpgrp(slave, job);
    }
    report(reports, {'P', job, {}});
    // Every change of the job's state that the system has to tell, handled.
    const auto handle_changes = [&] {
        while (true) {
            int status = 0;
            const pid_t changed = ::waitpid(job, &status, WNOHANG | WUNTRACED | WCONTINUED);
            if (changed == job && WIFSTOPPED(status)) {
                // The order matters: the job's mode is read before the shell's own replaces it,
                // and the report goes out last, so a test that sees the stop finds the terminal
                // back with the shell.
                termios left{};
                ::tcgetattr(slave, &left);
                ::tcsetpgrp(slave, ::getpgrp());
                ::tcsetattr(slave, TCSANOW, &own_mode);
                report(reports, {'S', WSTOPSIG(status), left});
            } else if (changed == job && WIFCONTINUED(status)) {
                report(reports, {'C', 0, {}});
            } else if (changed == job) {
                // The raw wait status is sent and read_reports decodes it. The shell has nothing
                // left to do after this.
                report(reports, {'E', status, {}});
                ::_exit(0);
            } else {
                return;
            }
        }
    };
    while (true) {
        handle_changes();
        pollfd p{commands, POLLIN, 0};
        // The short timeout brings the loop back to handle_changes every 5 ms, so a stop is
        // noticed without any command or signal handler.
        if (::poll(&p, 1, 5) == 1) {
            char c = 0;
            // End of file means that the JobSession has closed its end, so neither the job nor the
            // shell may live on.
            if (::read(commands, &c, 1) != 1) {
                ::kill(job, SIGKILL);
                ::_exit(0);
            }
            if (c == 's') {
                handle_changes();
                report(reports, {'Y', ::tcgetpgrp(slave) == job ? 1 : 0, {}});
                continue;
            }
            // The terminal is handed over before SIGCONT; a job woken first could read from the
            // background and be stopped again by SIGTTIN. The negative pid reaches the job's whole
            // group.
            if (c == 'f') {
                ::tcsetpgrp(slave, job);
            }
            ::kill(-job, SIGCONT);
        }
    }
}

} // namespace

JobSession::JobSession(const std::string& program, Job job, const RunOptions& options)
    : JobSession(std::vector<std::string>{program}, job, options) {}

JobSession::JobSession(const std::vector<std::string>& command, Job job, const RunOptions& options)
    : TerminalSession(options) {
    int commands[2];
    int reports[2];
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(reports, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const Argv argv(command);
    shell_ = ::fork();
    if (shell_ == 0) {
        ::close(commands[1]);
        ::close(reports[0]);
        run_shell(slave_, commands[0], reports[1], argv, job == Job::Foreground);
    }
    ::close(commands[0]);
    ::close(reports[1]);
    // The shell has closed its copies of these ends, so closing commands_ later is what gives it
    // end of file.
    commands_ = commands[1];
    reports_ = reports[0];
    ::fcntl(reports_, F_SETFL, O_NONBLOCK);
    // The job is the shell's child, so its pid is known here only from the 'P' record. Until then
    // program_ is negative, and signals and /proc lookups have no process to aim at.
    const auto deadline = Clock::now() + patience;
    while (program_ < 0 && Clock::now() < deadline) {
        if (!read_reports()) {
            pollfd p{reports_, POLLIN, 0};
            ::poll(&p, 1, 10);
        }
    }
}

// SIGKILL ends a stopped job as well. The pipes are closed before the wait, because the shell
// leaves only when its job has ended or its commands have.
JobSession::~JobSession() {
    if (!ending_ && program_ > 0) {
        ::kill(program_, SIGKILL);
    }
    ::close(commands_);
    ::close(reports_);
    int status = 0;
    ::waitpid(shell_, &status, 0);
}

void JobSession::poll_ending() { read_reports(); }

// Takes in every record that is waiting; the pipe does not block, so an empty one ends the loop. A
// stop goes into two lists, as wait_stopped and take_job_events each use up their own.
bool JobSession::read_reports() {
    Report r{};
    bool any = false;
    while (::read(reports_, &r, sizeof r) == static_cast<ssize_t>(sizeof r)) {
        any = true;
        if (r.kind == 'P') {
            program_ = r.value;
        } else if (r.kind == 'S') {
            stops_.push_back({r.value, r.mode});
            job_events_.emplace_back('S', r.value);
        } else if (r.kind == 'C') {
            job_events_.emplace_back('C', 0);
        } else if (r.kind == 'Y') {
            job_has_terminal_ = r.value == 1;
        } else {
            ending_ = decode(r.value);
        }
    }
    return any;
}

// Hands out stops one at a time, oldest first, so one that came before the call is returned
// without waiting. It pumps meanwhile, since a job blocked on a full terminal could not get as far
// as stopping.
std::optional<int> JobSession::wait_stopped(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    read_reports();
    while (stops_.empty() && !ending_ && Clock::now() < deadline) {
        pump(5);
        read_reports();
    }
    // Output written before the stop is read first, so the screen shows what the job left.
    while (pump(0)) {
    }
    if (stops_.empty()) {
        return std::nullopt;
    }
    const Stop stop = stops_.front();
    stops_.pop_front();
    mode_at_stop_ = stop.mode;
    return stop.signal;
}

std::vector<std::pair<char, int>> JobSession::take_job_events() {
    read_reports();
    return std::exchange(job_events_, {});
}

// The old answer is cleared before the question is sent, so a value found later belongs to this
// call. If the job has ended, the shell leaves without answering and the result is empty.
std::optional<bool> JobSession::job_has_terminal(std::chrono::milliseconds timeout) {
    job_has_terminal_.reset();
    write_fully(commands_, "s");
    const auto deadline = Clock::now() + timeout;
    while (!job_has_terminal_ && !ending_ && Clock::now() < deadline) {
        pump(5);
        read_reports();
    }
    return job_has_terminal_;
}

void JobSession::continue_in_foreground() const { write_fully(commands_, "f"); }
void JobSession::continue_in_background() const { write_fully(commands_, "b"); }

// Written at the slave end, the text comes out on the screen like program output; at the master
// end it would count as typed.
void JobSession::shell_writes(std::string_view text) const { write_fully(slave_, text); }

namespace {
// Bytes waiting to be read at one end of the pseudo-terminal. What was just
// written at the other end is not counted by FIONREAD until the kernel's
// worker has passed it on, which on a busy machine can come a while later;
// a poll waits for that hand-over, so the count is exact.
std::size_t bytes_waiting(int fd) {
    pollfd ready{fd, POLLIN, 0};
    (void)::poll(&ready, 1, 0);
    int bytes = 0;
    ::ioctl(fd, FIONREAD, &bytes);
    return static_cast<std::size_t>(bytes);
}
} // namespace

std::size_t TerminalSession::unread_output() const { return bytes_waiting(master_); }

// Does not pump, so unread_output can still tell what the program left behind. A program blocked
// on a full terminal therefore runs into the timeout.
std::optional<Ending> TerminalSession::wait_exit_unread(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!ending_ && Clock::now() < deadline) {
        poll_ending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ending_;
}

void TerminalSession::type(std::string_view keys) const { send_to_program(keys); }

void TerminalSession::type_on_keyboard(std::string_view keys) const { write_fully(keyboard_master_, keys); }

termios TerminalSession::keyboard_mode() const {
    termios mode{};
    ::tcgetattr(keyboard_slave_, &mode);
    return mode;
}

void TerminalSession::type_slowly(std::string_view keys, std::chrono::milliseconds gap) {
    for (const char c : keys) {
        send_to_program(std::string_view(&c, 1));
        const auto until = Clock::now() + gap;
        // Pumping through the gap keeps output and answers moving between two keys, as they would
        // with a real typist.
        while (Clock::now() < until) {
            pump(1);
        }
    }
}

// Changes only the size the kernel holds, which sends SIGWINCH to the foreground group; the
// emulated screen keeps its own size.
void TerminalSession::resize(int rows, int cols) const {
    const winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    ::ioctl(master_, TIOCSWINSZ, &size);
}

void TerminalSession::resize_window(int rows, int cols) {
    // The screen changes first, so whatever the program draws for the new size meets a screen of
    // that size.
    screen_.resize(rows, cols);
    resize(rows, cols);
}

void TerminalSession::send_signal(int signal) const { ::kill(program_, signal); }

// Reads what the program wrote; true when something came.
bool TerminalSession::pump(int timeout_ms, std::size_t most) {
    deliver_due();
    int wait_ms = timeout_ms;
    // The wait is cut to the earliest piece due in the three queues: with a timeout of 20 ms and
    // an answer due in 7, poll waits 7. A negative timeout waits without limit only when all three
    // are empty.
    for (const Clock::time_point* next :
         {due_.empty() ? nullptr : &due_.front().at, to_program_.empty() ? nullptr : &to_program_.front().at,
          to_terminal_.empty() ? nullptr : &to_terminal_.front().at}) {
        if (next != nullptr) {
            // Rounding up matters: 0.4 ms left becomes 1, while rounding down would give 0 and
            // make the callers spin until the piece is due.
            const auto until = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
            const int until_ms = static_cast<int>(std::max<long long>(0, until));
            wait_ms = wait_ms < 0 ? until_ms : std::min(wait_ms, until_ms);
        }
    }
    pollfd p{master_, POLLIN, 0};
    const int ready = ::poll(&p, 1, wait_ms);
    // Pieces may have come due during the poll. The result speaks only of bytes read from the
    // program, so false can also follow a call that delivered something.
    deliver_due();
    if (ready <= 0 || (p.revents & POLLIN) == 0) {
        return false;
    }
    char buf[8192];
    const ssize_t n = ::read(master_, buf, std::min(most, sizeof buf));
    if (n <= 0) {
        return false;
    }
    from_program(std::string_view(buf, static_cast<std::size_t>(n)));
    return true;
}

void TerminalSession::from_program(std::string_view bytes) {
    if (link_.count() == 0) {
        show(bytes, answers_arrived_);
    } else {
        // The count of answers is taken now, when the program's bytes are read, since more answers
        // may reach it before this piece is shown.
        to_terminal_.push_back({Clock::now() + link_, std::string(bytes), false, answers_arrived_});
    }
}

// The log grows before answer_requests searches it. Each piece is noted by its end offset in the
// log, so the offsets rise and answers_arrived_before can search them by halves.
void TerminalSession::show(std::string_view bytes, std::size_t answers_before) {
    received_.append(bytes);
    answers_before_pieces_.emplace_back(received_.size(), answers_before);
    screen_.feed(bytes);
    answer_requests();
}

// An answer counts as arrived when it is written to the terminal, not when it is queued, so over a
// slow link deliver_due does the counting.
void TerminalSession::send_to_program(std::string_view bytes, bool answer) const {
    if (link_.count() == 0) {
        write_fully(master_, bytes);
        answers_arrived_ += answer ? 1U : 0U;
    } else {
        to_program_.push_back({Clock::now() + link_, std::string(bytes), answer});
    }
}

std::size_t TerminalSession::answers_arrived_before(std::size_t offset) const {
    // Finds the first piece that ends beyond offset: with ends at 10 and 25, offset 9 lies in the
    // first and 10 in the second. An offset past the log gets the present count.
    const auto piece = std::upper_bound(answers_before_pieces_.begin(), answers_before_pieces_.end(), offset,
                                        [](std::size_t at, const auto& p) { return at < p.first; });
    return piece == answers_before_pieces_.end() ? answers_arrived_ : piece->second;
}

void TerminalSession::deliver_due() {
    write_due_answers();
    // Each piece waits the same link_ time, so the queue is in order of arrival and its front is
    // the next one due.
    while (!to_program_.empty() && to_program_.front().at <= Clock::now()) {
        write_fully(master_, to_program_.front().bytes);
        answers_arrived_ += to_program_.front().answer ? 1U : 0U;
        to_program_.pop_front();
    }
    while (!to_terminal_.empty() && to_terminal_.front().at <= Clock::now()) {
        const InFlight piece = std::move(to_terminal_.front());
        to_terminal_.pop_front();
        show(piece.bytes, piece.answers_before);
    }
    // What the emulator answered to bytes that arrived just now goes out
    // now too.
    write_due_answers();
}

void TerminalSession::send_answer(std::string_view bytes) {
    // The direct way is open only with nothing queued, or this answer would overtake an earlier
    // one.
    if (answers_->late.count() == 0 && (answers_->split_at == 0 || split_done_) && due_.empty()) {
        send_to_program(bytes, true);
        ++requests_answered_;
        return;
    }
    Clock::time_point at = Clock::now() + answers_->late;
    if (!due_.empty()) {
        // An answer never leaves before the one ahead of it, for example while the second half of
        // a split answer is waiting out its pause.
        at = std::max(at, due_.back().at);
    }
    // Only one answer is split in a session. With split_at 2, seven bytes leave as 2 and 5; an
    // answer of two bytes or fewer goes whole and leaves the split for a later one.
    if (!split_done_ && answers_->split_at > 0 && answers_->split_at < bytes.size()) {
        split_done_ = true;
        due_.push_back({at, std::string(bytes.substr(0, answers_->split_at)), false});
        due_.push_back({at + answers_->split_pause, std::string(bytes.substr(answers_->split_at)), true});
        return;
    }
    due_.push_back({at, std::string(bytes), true});
}

void TerminalSession::write_due_answers() {
    while (!due_.empty() && due_.front().at <= Clock::now()) {
        send_to_program(due_.front().bytes, true);
        // The first half of a split answer has this false, so the two halves count as one request
        // answered.
        if (due_.front().ends_answer) {
            ++requests_answered_;
        }
        due_.pop_front();
    }
}

void TerminalSession::answer_requests() {
    if (!answers_) {
        return;
    }
    constexpr std::string_view secondary = "\x1b[>c";
    constexpr std::string_view colour = "\x1b]12;?\x07";
    constexpr std::string_view primary = "\x1b[c";
    while (true) {
        // npos is the largest value, so the comparison below also passes over requests not found,
        // and the earliest one in the log is answered first.
        std::size_t at = std::string::npos;
        std::string_view request;
        for (const std::string_view r : {secondary, colour, primary}) {
            const std::size_t found = received_.find(r, answered_to_);
            if (found < at) {
                at = found;
                request = r;
            }
        }
        // The longest request has seven bytes, so going back eight covers any beginning of one.
        // The max keeps the search from returning to a request already answered: with 100 bytes
        // logged and answered_to_ at 97, it stays at 97.
        if (at == std::string::npos) {
            // A request cut short by the read is looked for again.
            answered_to_ = std::max(answered_to_, received_.size() > 8 ? received_.size() - 8 : 0);
            return;
        }
        answered_to_ = at + request.size();
        if (request == secondary) {
            send_answer(answers_->secondary_attributes);
        } else if (request == colour) {
            send_answer(answers_->cursor_colour);
        } else if (answers_->primary_attributes) {
            send_answer(answers_->primary_answer);
        }
    }
}

void TerminalSession::pump_for(std::chrono::milliseconds time) {
    const auto until = Clock::now() + time;
    while (Clock::now() < until) {
        // The cast rounds down, so the added 1 turns a last 0.6 ms into a wait of 1 instead of a
        // busy loop.
        pump(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count()) + 1);
    }
}

void TerminalSession::pump_some(std::size_t most) { (void)pump(0, most); }

bool TerminalSession::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of zero, and the last pump's output still counts.
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        pump(20);
    }
    return true;
}

bool TerminalSession::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
    return wait_until([&] { return screen_.shows(text); }, timeout);
}

std::optional<Ending> TerminalSession::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        poll_ending();
        if (ending_) {
            break;
        }
        if (Clock::now() > deadline) {
            return std::nullopt;
        }
        // Reading goes on during the wait, because a program with much to write blocks on a full
        // terminal and would not end.
        pump(10);
    }
    // The slave stays open here, so all that was written can be drained,
    // and over a slow link what is on its way arrives.
    while (pump(0)) {
    }
    while (!to_terminal_.empty()) {
        // This cannot wait for ever: the queue is not empty, so pump cuts the wait to the time its
        // first piece is due.
        pump(-1);
        while (pump(0)) {
        }
    }
    return ending_;
}

std::size_t TerminalSession::unread_input() const { return bytes_waiting(slave_); }

// The counterpart of wait_until that sleeps instead of pumping, for conditions that need the
// program's output left unread.
bool TerminalSession::wait_unread_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

namespace {
// The state letter of /proc/PID/stat: R, S, T...
char state_of(pid_t pid) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The name stands in brackets and may hold brackets or spaces itself, so the last ')' is the
    // one that closes it; the state follows one space later. A process that is gone gives '?'.
    const auto name_end = stat.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= stat.size() ? '?' : stat[name_end + 2];
}
} // namespace

void TerminalSession::fill_output_until_not_writable() const {
    // A file of its own: the program's stays blocking.
    const int fd = ::open(::ptsname(master_), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open the terminal to fill it");
    }
    const std::string blanks(64, ' ');
    pollfd room{fd, POLLOUT, 0};
    // The blanks are terminal output like the program's own, so they reach the log and the screen
    // when the session next pumps.
    while (::poll(&room, 1, 0) == 1 && ::write(fd, blanks.data(), blanks.size()) > 0) {
    }
    ::close(fd);
}

bool TerminalSession::stopped() const { return state_of(program_) == 'T'; }

std::string TerminalSession::process_state() const {
    const std::string proc = "/proc/" + std::to_string(program_);
    std::ifstream stat_file(proc + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    const auto name_end = stat.rfind(')');
    std::ifstream syscall_file(proc + "/syscall");
    std::string syscall;
    std::getline(syscall_file, syscall);
    const termios mode = terminal_mode();
    return "state " + (name_end == std::string::npos ? std::string("?") : stat.substr(name_end + 2, 1)) +
           ", system call " + syscall + ", terminal " + ((mode.c_lflag & ICANON) != 0 ? "cooked" : "raw") +
           ", unread input " + std::to_string(unread_input());
}

bool TerminalSession::waiting_for_key() const {
    const std::string proc = "/proc/" + std::to_string(program_);
    std::ifstream stat_file(proc + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    const auto name_end = stat.rfind(')');
    // Only a sleeping process can be waiting for a key; one that is running, stopped or gone is
    // ruled out before its system call is looked at.
    if (name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] != 'S') {
        return false;
    }
    std::ifstream syscall_file(proc + "/syscall");
    long number = -1;
    std::string first_argument;
    // The file gives the call's number and then its arguments in hex. For a process that is
    // running it holds a word instead, which fails to parse as a number.
    if (!(syscall_file >> number >> first_argument)) {
        return false;
    }
    switch (number) {
#ifdef SYS_pselect6
    case SYS_pselect6:
#endif
#ifdef SYS_select
    case SYS_select:
#endif
#ifdef SYS_ppoll
    case SYS_ppoll:
#endif
        return true;
    // A read counts only on descriptor 0, shown as 0x0; one on another file is no wait for a key.
    // The select and poll calls above count whatever their arguments.
    case SYS_read:
        return first_argument == "0x0";
    default:
        return false;
    }
}

void TerminalSession::set_terminal_mode(const termios& mode) const { ::tcsetattr(slave_, TCSANOW, &mode); }

termios TerminalSession::terminal_mode() const {
    termios mode{};
    ::tcgetattr(slave_, &mode);
    return mode;
}

// Lets a program blocked on the full pipe go on. The thread ends when the program's write end
// closes, and the destructor joins it before closing full_pipe_.
void PtySession::drain_stdout() {
    drainer_ = std::thread([fd = full_pipe_] {
        char buf[4096];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
    });
}

// Reads the file by its name, so the program's own offset is untouched. Without a file for output
// the name is empty, and so is the result.
std::string PtySession::stdout_contents() const {
    std::ifstream in(stdout_path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The setsid in the child leaves the tests' terminal behind, so the program cannot reach it
// through /dev/tty either.
DetachedRun run_without_terminal(const std::vector<std::string>& command) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const Argv argv(command);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        argv.exec();
    }
    ::close(out[1]);
    ::close(err[1]);
    DetachedRun run;
    // Both pipes are read at once, and before the wait: a program that fills one while only the
    // other is read would block, and neither side would move again.
    std::thread err_reader([&] { run.err = read_all(err[0]); });
    run.out = read_all(out[0]);
    err_reader.join();
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.ending = decode(status);
    return run;
}

} // namespace testing_support
