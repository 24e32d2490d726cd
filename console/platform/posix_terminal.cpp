#include "posix_terminal.hpp"

#include "posix_hand_back.hpp"
#include "posix_io.hpp"
#include "posix_signals.hpp"
#include "posix_stop_watch.hpp"
#include "terminal_answers.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <span>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace console {

namespace {

using posix::state;

// How long a stop asked for waits for a write that the terminal does not
// take: with the hand-back's own wait, about a second in all.
constexpr int blocked_write_stop_ms = 500;

// Size assumed when the terminal reports 0 columns or rows.
constexpr Size fallback_size{80, 24};

bool same_device(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// How long the start waits for a terminal that does not answer.
constexpr int ask_budget_ms = 100;

// Asks the terminal, now in raw mode, what it is and what its cursor
// colour is (sequences::terminal_queries), and makes the cursor's black and
// the hand-back bytes for it: inside GNU screen both go through to the
// terminal it runs in, and a colour the terminal gave is set back before
// OSC 112 (st ignores OSC 112). Only where the keys come from that
// terminal: its answers come among the keys typed ahead, all kept in `keys`
// (the key decoder drops the answers, also the ones that come late).
// Returns how many bytes were read; waits ask_budget_ms at most.
std::size_t ask_terminal(int out_fd, std::span<std::uint8_t> keys) {
    if (::isatty(STDIN_FILENO) != 1 || !same_device(STDIN_FILENO, out_fd) || state.hold != posix::ours) {
        return 0;
    }
    const long long deadline = posix::now_ms() + ask_budget_ms;
    posix::write_within(out_fd, sequences::terminal_queries, ask_budget_ms);
    std::size_t got = 0;
    TerminalAnswers answers;
    while (!answers.fenced && got < keys.size()) {
        const long long left = deadline - posix::now_ms();
        const int ready = left > 0 ? posix::wait_ready(STDIN_FILENO, false, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready != 1) {
            break;
        }
        const ssize_t n = ::read(STDIN_FILENO, keys.data() + got, keys.size() - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            answers = find_answers({reinterpret_cast<const char*>(keys.data()), got});
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    posix::use_answers(answers.type, answers.cursor_colour);
    return got;
}

int open_quick(int fd) {
    std::array<char, 256> name{};
    int quick = -1;
    if (::ttyname_r(fd, name.data(), name.size()) == 0) {
        quick = ::open(name.data(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        posix::reserve_wait_for(quick);
    }
    return quick;
}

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

// How often a wait for a key looks for a stop asked for, where the
// system cannot wake it for one (stop_asked_fd).
constexpr int stop_check_ms = 50;

// Writes all of the bytes to the terminal, waiting for it as long as it
// takes, but for a stop asked for, which waits at most
// blocked_write_stop_ms more: then the rest is given up and the program
// stops. The repaint on continuing shows what the terminal did not take.
// Up to a few kilobytes go in one blocking write once the terminal has
// room (it then has about a kilobyte at least), as the terminal takes
// them; more, through quick_fd, in as many as it takes.
void write_to_terminal(int fd, std::string_view bytes) {
    constexpr std::size_t one_write = 4096;
    if (state.quick_fd < 0) {
        write_fully(fd, bytes.data(), bytes.size());
        return;
    }
    const int quick = state.quick_fd;
    long long stop_deadline = -1;
    bool blocking = false; // the rest goes in blocking writes, as write_fully does
    posix::write_by_rule(bytes, [&](posix::LastWrite last, std::size_t left) {
        const bool refused = last == posix::LastWrite::full || last == posix::LastWrite::interrupted;
        if (blocking) {
            if (last == posix::LastWrite::full) {
                (void)posix::wait_ready(fd, true, 100);
            }
            return fd;
        }
        if (refused && stop_deadline >= 0) {
            (void)posix::wait_ready(quick, true, 5);
        }
        while (!posix::stop_pending()) {
#if defined(STOP_WATCH_SIGNALFD)
            // Until the terminal has room, or a stop is asked for.
            std::array<pollfd, 2> wanted{{{fd, POLLOUT, 0}, {state.stop_asked_fd, POLLIN, 0}}};
            const int ready =
                ::poll(wanted.data(), state.stop_asked_fd >= 0 ? 2 : 1, state.stop_asked_fd >= 0 ? -1 : stop_check_ms);
            const bool room = ready > 0 && wanted[0].revents != 0;
#else
            const bool room = posix::wait_ready(fd, true, stop_check_ms) == 1;
#endif
            if (room && left <= one_write) {
                blocking = true;
                return fd;
            }
            if (room) {
                return quick;
            }
        }
        if (stop_deadline < 0) {
            stop_deadline = posix::now_ms() + blocked_write_stop_ms;
        } else if (posix::now_ms() >= stop_deadline) {
            posix::stop_if_asked();
            return -1;
        }
        return quick;
    });
}

// Sleeps until a key can be read, a stop is asked for, the timeout
// (negative: none) or a signal let in by the mask: 1 for a key, 0 for a
// timeout or a stop, -1 on an error or a signal.
int sleep_until_key(int timeout_ms, const sigset_t& mask, bool& stop_asked) {
    const timespec timeout{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
    const timespec* until = timeout_ms < 0 ? nullptr : &timeout;
#if defined(STOP_WATCH_SIGNALFD)
    std::array<pollfd, 2> wanted{{{STDIN_FILENO, POLLIN, 0}, {state.stop_asked_fd, POLLIN, 0}}};
    const int ready = ::ppoll(wanted.data(), state.stop_asked_fd >= 0 ? 2 : 1, until, &mask);
    if (ready > 0 && wanted[0].revents == 0) {
        stop_asked = true;
        return 0;
    }
    return ready > 0 ? 1 : ready;
#else
    fd_set wanted;
    FD_ZERO(&wanted);
    FD_SET(STDIN_FILENO, &wanted);
    if (state.stop_asked_fd >= 0) {
        FD_SET(state.stop_asked_fd, &wanted);
    }
    const int ready =
        ::pselect(std::max(STDIN_FILENO, state.stop_asked_fd) + 1, &wanted, nullptr, nullptr, until, &mask);
    if (ready > 0 && !FD_ISSET(STDIN_FILENO, &wanted)) {
        stop_asked = true;
        posix::stop_seen();
        return 0;
    }
    return ready > 0 ? 1 : ready;
#endif
}

// Waits for a key. SIGCONT and SIGWINCH are held from the first look at
// the flags until the wait lets them in, so that a continue or a resize
// that came before the wait, or during it, is seen and not slept through.
enum class KeyWait { Ready, Timeout, Resumed, Failed, StopCheck };
KeyWait wait_for_key(int timeout_ms) {
    posix::stop_if_asked();
    const sigset_t continue_signal = posix::signal_set({SIGCONT, SIGWINCH});
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &continue_signal, &before);
    int ready = 0;
    int error = 0;
    bool stop_asked = false;
    // Without a timeout and without a way to be woken for a stop, the wait
    // ends now and then to look for one.
    const bool check_later = state.tstp_held && state.stop_asked_fd < 0 && timeout_ms < 0;
    if (!posix::repaint_due() && timeout_ms < 0 && ::isatty(STDIN_FILENO) == 1 && !posix::in_foreground(STDIN_FILENO)) {
        // Not the terminal's foreground: the read itself waits, and stops
        // the process (SIGTTIN) where it must.
        ready = 1;
    } else if (!posix::repaint_due()) {
        ready = sleep_until_key(check_later ? stop_check_ms : timeout_ms, before, stop_asked);
        error = errno;
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (posix::repaint_due()) {
        return KeyWait::Resumed;
    }
    if (ready > 0) {
        return KeyWait::Ready;
    }
    if (ready == 0) {
        return check_later || stop_asked ? KeyWait::StopCheck : KeyWait::Timeout;
    }
    return error == EINTR ? KeyWait::Resumed : KeyWait::Failed;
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

    posix::reserve_wait_for(std::max(out_fd, STDERR_FILENO));
    const int quick_fd = open_quick(out_fd);
    termios keyboard_mode{};
    posix::SavedMode keyboard_saved;
    if (keyboard && !same_device(STDIN_FILENO, out_fd) && ::tcgetattr(STDIN_FILENO, &keyboard_mode) == 0) {
        keyboard_saved = {STDIN_FILENO, keyboard_mode, posix::raw_mode(keyboard_mode)};
    }
    posix::keep_terminal(out_fd, quick_fd, {out_fd, mode, posix::raw_mode(mode)}, keyboard_saved);
    posix::install_signal_handlers();
    posix::take_at_start();
    static PosixTerminal terminal(out_fd, reported);
    terminal.pending_end_ = ask_terminal(out_fd, terminal.pending_);
    return &terminal;
}

// The cursor colour goes out with the first bytes after every take. (A
// hand-back that comes between resets it after them, and clears the flag.)
void PosixTerminal::write(std::string_view bytes) {
    posix::stop_if_asked();
    const bool first = posix::take_cursor_colour_due();
    sequences::write_after_take(first, state.cursor_black.view(), bytes,
                                [this](std::string_view out) { write_to_terminal(out_fd_, out); });
}

std::string_view PosixTerminal::colours_reset() const {
    return state.reset_from_signal.view().substr(sequences::cancel.size());
}

Terminal::Input PosixTerminal::read(int timeout_ms) {
    if (pending_at_ < pending_end_) {
        return {ReadStatus::Byte, pending_[pending_at_++]};
    }
    while (true) {
        switch (wait_for_key(timeout_ms)) {
        case KeyWait::Timeout:
            return {ReadStatus::Timeout, 0};
        case KeyWait::StopCheck:
            continue;
        case KeyWait::Resumed:
            if (posix::repaint_due()) {
                return {ReadStatus::Interrupted, 0};
            }
            continue; // another signal, handled
        case KeyWait::Failed:
        case KeyWait::Ready:
            break;
        }
        const ssize_t n = ::read(STDIN_FILENO, pending_.data(), pending_.size());
        if (n > 0) {
            pending_at_ = 1;
            pending_end_ = static_cast<std::size_t>(n);
            return {ReadStatus::Byte, pending_[0]};
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue; // a terminal left non-blocking by others waits above
        }
        return {ReadStatus::End, 0};
    }
}

bool PosixTerminal::take_resumed() { return posix::take_repaint_due(); }

std::optional<Size> PosixTerminal::current_size() const {
    winsize ws{};
    if (::ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
        return std::nullopt;
    }
    return Size{ws.ws_col, ws.ws_row};
}

void PosixTerminal::restore_modes() {
    const posix::HandlersHeld quiet(state.handled);
    posix::hand_back(posix::returned, {}); // the screen has sent colours_reset()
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