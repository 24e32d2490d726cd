#include "posix_terminal.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// Start of the program's own image, placed by the linker.
extern "C" const char __executable_start; // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace console {

const void* platform::image_base() { return &__executable_start; }

namespace {

// Size assumed when the terminal reports 0 columns or rows.
constexpr Size fallback_size{80, 24};

// What the signal handlers need, kept where async-signal-safe code can
// reach it. A terminal device is saved once even when both the console and
// standard input lead to it.
struct SavedMode {
    int fd = -1;
    termios mode{};
};
SavedMode saved_console;
SavedMode saved_keyboard;
int colour_fd = -1;
volatile std::sig_atomic_t handed_back = 0;

void restore(const SavedMode& saved) {
    if (saved.fd >= 0) {
        ::tcsetattr(saved.fd, TCSANOW, &saved.mode);
    }
}

// Async-signal-safe: one write and the termios calls.
void hand_back_from_signal() {
    if (handed_back == 0 && colour_fd >= 0) {
        // CAN ends any escape sequence a signal may have cut, then SGR 0.
        static constexpr char reset[] = "\x18\x1b[0m";
        write_fully(colour_fd, reset, sizeof reset - 1);
    }
    handed_back = 1;
    restore(saved_keyboard);
    restore(saved_console);
}

void on_fatal_signal(int sig) {
    hand_back_from_signal();
    // The handler was reset to the default on entry; ending by the same
    // signal lets the parent see how the program ended.
    (void)::raise(sig);
}

void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        ::sigaction(sig, &action, nullptr);
    }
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
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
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

    install_signal_handlers();
    colour_fd = out_fd;
    saved_console = {out_fd, mode};
    termios keyboard_mode{};
    if (keyboard && !same_device(STDIN_FILENO, out_fd) && ::tcgetattr(STDIN_FILENO, &keyboard_mode) == 0) {
        saved_keyboard = {STDIN_FILENO, keyboard_mode};
    }
    // TCSANOW, not TCSAFLUSH: keys typed ahead are kept.
    const termios raw = raw_mode(mode);
    ::tcsetattr(out_fd, TCSANOW, &raw);
    if (saved_keyboard.fd >= 0) {
        const termios raw_keyboard = raw_mode(keyboard_mode);
        ::tcsetattr(saved_keyboard.fd, TCSANOW, &raw_keyboard);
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
        if (timeout_ms >= 0) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            const int ready = ::poll(&p, 1, timeout_ms);
            if (ready == 0) {
                return {ReadStatus::Timeout, 0};
            }
            if (ready < 0 && errno == EINTR) {
                continue;
            }
        }
        const ssize_t n = ::read(STDIN_FILENO, pending_.data(), pending_.size());
        if (n > 0) {
            pending_at_ = 1;
            pending_end_ = static_cast<std::size_t>(n);
            return {ReadStatus::Byte, pending_[0]};
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            ::poll(&p, 1, timeout_ms);
            continue;
        }
        return {ReadStatus::End, 0};
    }
}

void PosixTerminal::restore_modes() {
    handed_back = 1;
    restore(saved_keyboard);
    restore(saved_console);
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
