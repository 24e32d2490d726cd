#include "posix_terminal.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#if defined(__APPLE__)
#include <dlfcn.h>
#else
#include <link.h>
#endif

namespace console {

#if defined(__APPLE__)
// Addresses are given from the start of the program's Mach-O image.
const void* platform::image_base() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&platform::image_base), &info) != 0) {
        return info.dli_fbase;
    }
    return nullptr;
}
#else
// The load bias of the program: its code address less this is the address
// in the program file (the base of a position-independent executable, 0
// for one linked at a fixed address, static ones included).
const void* platform::image_base() {
    static const std::uintptr_t bias = [] {
        std::uintptr_t first = 0;
        // The first object reported is the program itself.
        ::dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t /*size*/, void* data) {
                *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
                return 1;
            },
            &first);
        return first;
    }();
    return reinterpret_cast<const void*>(bias); // NOLINT(performance-no-int-to-ptr)
}
#endif

namespace {

// Waits until the file can be read (or written) without blocking: 1 when
// it can, 0 after the timeout (negative: none), -1 on an error or a signal.
// select() rather than poll(), which some systems do not offer for
// terminal devices. Async-signal-safe.
int wait_ready(int fd, bool for_writing, int timeout_ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval timeout{timeout_ms / 1000, static_cast<decltype(timeval::tv_usec)>((timeout_ms % 1000) * 1000)};
    return ::select(fd + 1, for_writing ? nullptr : &set, for_writing ? &set : nullptr, nullptr,
                    timeout_ms < 0 ? nullptr : &timeout);
}

// Size assumed when the terminal reports 0 columns or rows.
constexpr Size fallback_size{80, 24};

// What the signal handlers need, kept where async-signal-safe code can
// reach it. A terminal device is saved once even when both the console and
// standard input lead to it.
struct SavedMode {
    int fd = -1;
    termios found{}; // as the program found it, to be handed back
    termios raw{};   // as the program uses it
};
SavedMode saved_console;
SavedMode saved_keyboard;
int colour_fd = -1;
// Raw mode and the program's colours are in force: the terminal is ours
// until it is handed back.
volatile std::sig_atomic_t terminal_taken = 0;
// Set when the terminal is taken again after a stop.
volatile std::sig_atomic_t resumed_flag = 0;

bool in_foreground(int fd) { return ::tcgetpgrp(fd) == ::getpgrp(); }

// Waits until standard input can be read, as wait_ready(), and ends the
// wait (-1, EINTR) when the program is continued after a stop, also just
// before the wait began: SIGCONT stays blocked from the look at
// resumed_flag until pselect() unblocks it for the wait, in one step, so
// that a continue is never missed until the next key. Without a timeout,
// a job in the background (or input that is no terminal) goes on to read
// at once (1): the read stops the job (SIGTTIN) until it is brought to the
// foreground, and a wait would go on waiting in the background.
int wait_for_key(int timeout_ms) {
    sigset_t cont;
    sigset_t before;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    ::sigprocmask(SIG_BLOCK, &cont, &before);
    int ready = 1;
    int error = 0;
    if (resumed_flag != 0) {
        ready = -1;
        error = EINTR;
    } else if (timeout_ms >= 0 || in_foreground(STDIN_FILENO)) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(STDIN_FILENO, &set);
        timespec timeout{};
        timeout.tv_sec = timeout_ms / 1000;
        timeout.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
        ready = ::pselect(STDIN_FILENO + 1, &set, nullptr, nullptr, timeout_ms < 0 ? nullptr : &timeout, &before);
        error = errno;
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return ready;
}

termios raw_mode(termios mode);

// The mode setters never stop the process, also from the background:
// SIGTTOU is blocked around them (inside the handlers, by their masks).
void set_mode(int fd, const termios& mode) {
    if (fd >= 0) {
        ::tcsetattr(fd, TCSANOW, &mode);
    }
}

// Async-signal-safe. The colour reset is sent only when the terminal takes
// it at once: a terminal that stopped reading must not hold us here.
void hand_back_from_signal() {
    if (terminal_taken == 0) {
        return;
    }
    terminal_taken = 0;
    if (colour_fd >= 0) {
        // CAN ends any escape sequence a signal may have cut, then SGR 0.
        static constexpr char reset[] = "\x18\x1b[0m";
        if (wait_ready(colour_fd, true, 0) == 1) {
            (void)!::write(colour_fd, reset, sizeof reset - 1);
        }
    }
    set_mode(saved_keyboard.fd, saved_keyboard.found);
    set_mode(saved_console.fd, saved_console.found);
}

// Async-signal-safe: raw mode again, from the mode the terminal has now
// (the shell may have changed it while we were stopped).
void take_back(SavedMode& saved) {
    if (saved.fd < 0 || !in_foreground(saved.fd)) {
        return;
    }
    if (terminal_taken == 0 && ::tcgetattr(saved.fd, &saved.found) == 0) {
        saved.raw = raw_mode(saved.found);
    }
    set_mode(saved.fd, saved.raw);
}

void on_fatal_signal(int sig) {
    hand_back_from_signal();
    // The handler was reset to the default on entry and the signal is not
    // blocked in here: the process ends by it now, so that the parent sees
    // how the program ended (and a second one would end it too).
    (void)::raise(sig);
}

// Job control: the terminal is handed back as at the end, the process
// stops by the same signal, and on continuing (on_continue) takes the
// terminal again.
void on_stop_signal(int sig) {
    const int saved_errno = errno;
    hand_back_from_signal();
    struct sigaction ours {};
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    ::sigaction(sig, &stop, &ours);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    (void)::raise(sig); // stopped here until continued
    // cppcheck-suppress unreachableCode ; raise() returns once the process is continued
    ::sigprocmask(SIG_BLOCK, &just_this, nullptr);
    ::sigaction(sig, &ours, nullptr);
    errno = saved_errno;
}

// Also after a stop that could not be caught (SIGSTOP).
void on_continue(int /*sig*/) {
    const int saved_errno = errno;
    if (saved_console.fd >= 0 && in_foreground(saved_console.fd)) {
        take_back(saved_keyboard);
        take_back(saved_console);
        terminal_taken = 1;
        resumed_flag = 1;
    }
    errno = saved_errno;
}

// Every signal whose default action ends the process. SIGPIPE is not
// among them: it is ignored, so that a lost standard output is an error
// of the write and the program still ends with its own exit status.
std::vector<int> ending_signals() {
    std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU,
                                SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,  SIGIO};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
#ifdef SIGEMT
    signals.push_back(SIGEMT);
#endif
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        signals.push_back(sig);
    }
#endif
    return signals;
}

// Installs the handler unless the signal was ignored when the program
// started (nohup, or a shell's trap): that stays as it was.
void handle(int sig, void (*handler)(int), int flags) {
    struct sigaction found {};
    if (::sigaction(sig, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGTTOU);
    sigaddset(&action.sa_mask, SIGCONT);
    action.sa_flags = flags;
    ::sigaction(sig, &action, nullptr);
}

void install_signal_handlers() {
    for (const int sig : ending_signals()) {
        handle(sig, on_fatal_signal, static_cast<int>(SA_RESETHAND | SA_NODEFER));
    }
    // No SA_RESTART: a read that waits for a key comes back after a stop,
    // so that the screen can be painted again.
    for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        handle(sig, on_stop_signal, 0);
    }
    handle(SIGCONT, on_continue, 0);
    // A closed standard output must not kill the program before it ends
    // with its own exit status.
    (void)::signal(SIGPIPE, SIG_IGN);
}

termios raw_mode(termios mode) {
    mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    mode.c_lflag |= ISIG; // Ctrl+C still interrupts
    mode.c_cflag |= CS8;
    mode.c_cc[VSUSP] = _POSIX_VDISABLE; // Ctrl+Z arrives as a byte
    mode.c_cc[VQUIT] = _POSIX_VDISABLE; // and so does Ctrl+backslash
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

bool same_device(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

} // namespace

void write_fully(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            (void)wait_ready(fd, true, 100);
        } else {
            return;
        }
    }
}

namespace {

// A standard stream that was closed before the start reads as empty and
// writes nowhere; without this, the terminal opened below could take its
// number and be mistaken for it.
void open_closed_standard_streams() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        }
    }
}

} // namespace

PosixTerminal* PosixTerminal::open(platform::OpenError& error) {
    open_closed_standard_streams();
    int out_fd = STDOUT_FILENO;
    if (::isatty(out_fd) == 0) {
        out_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (out_fd < 0) {
            error = platform::OpenError::NoConsole;
            return nullptr;
        }
    }
    winsize ws{};
    termios mode{};
    if (::ioctl(out_fd, TIOCGWINSZ, &ws) != 0 || ::tcgetattr(out_fd, &mode) != 0) {
        error = platform::OpenError::NoScreenInfo;
        return nullptr;
    }
    Size reported{ws.ws_col, ws.ws_row};
    if (reported.width == 0 || reported.height == 0) {
        reported = fallback_size;
    }
    const bool keyboard = ::isatty(STDIN_FILENO) != 0;

    colour_fd = out_fd;
    saved_console = {out_fd, mode, raw_mode(mode)};
    termios keyboard_mode{};
    if (keyboard && !same_device(STDIN_FILENO, out_fd) && ::tcgetattr(STDIN_FILENO, &keyboard_mode) == 0) {
        saved_keyboard = {STDIN_FILENO, keyboard_mode, raw_mode(keyboard_mode)};
    }
    install_signal_handlers();
    // TCSANOW, not TCSAFLUSH: keys typed ahead are kept. Started in the
    // background, the process stops here (SIGTTOU) until it is brought to
    // the foreground.
    terminal_taken = 1;
    ::tcsetattr(out_fd, TCSANOW, &saved_console.raw);
    if (saved_keyboard.fd >= 0) {
        ::tcsetattr(saved_keyboard.fd, TCSANOW, &saved_keyboard.raw);
    }
    static PosixTerminal terminal(out_fd, reported);
    return &terminal;
}

void PosixTerminal::write(std::string_view bytes) { write_fully(out_fd_, bytes.data(), bytes.size()); }

Terminal::Input PosixTerminal::read(int timeout_ms) {
    if (pending_at_ < pending_end_) {
        return {ReadStatus::Byte, pending_[pending_at_++]};
    }
    while (true) {
        const int ready = wait_for_key(timeout_ms);
        if (ready == 0) {
            return {ReadStatus::Timeout, 0};
        }
        if (ready < 0 && errno == EINTR) {
            if (resumed_flag != 0) {
                return {ReadStatus::Interrupted, 0};
            }
            continue;
        }
        const ssize_t n = ::read(STDIN_FILENO, pending_.data(), pending_.size());
        if (n > 0) {
            pending_at_ = 1;
            pending_end_ = static_cast<std::size_t>(n);
            return {ReadStatus::Byte, pending_[0]};
        }
        if (n < 0 && errno == EINTR) {
            if (resumed_flag != 0) {
                return {ReadStatus::Interrupted, 0};
            }
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            (void)wait_ready(STDIN_FILENO, false, timeout_ms);
            continue;
        }
        return {ReadStatus::End, 0};
    }
}

bool PosixTerminal::resumed() {
    if (resumed_flag == 0) {
        return false;
    }
    resumed_flag = 0;
    return true;
}

void PosixTerminal::restore_modes() {
    sigset_t quiet;
    sigset_t before;
    sigemptyset(&quiet);
    sigaddset(&quiet, SIGTTOU);
    sigaddset(&quiet, SIGCONT);
    ::sigprocmask(SIG_BLOCK, &quiet, &before);
    if (terminal_taken != 0) {
        terminal_taken = 0;
        set_mode(saved_keyboard.fd, saved_keyboard.found);
        set_mode(saved_console.fd, saved_console.found);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

namespace platform {

Terminal* open_console(OpenError& error, Size& size) {
    PosixTerminal* terminal = PosixTerminal::open(error);
    if (terminal != nullptr) {
        size = terminal->size();
    }
    return terminal;
}

void restore_console() { PosixTerminal::restore_modes(); }

void write_standard_output(std::string_view bytes) { write_fully(STDOUT_FILENO, bytes.data(), bytes.size()); }

void write_standard_error(std::string_view bytes) { write_fully(STDERR_FILENO, bytes.data(), bytes.size()); }

} // namespace platform

} // namespace console
