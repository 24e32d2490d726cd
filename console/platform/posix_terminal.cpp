#include "posix_terminal.hpp"

#include "posix_hand_back.hpp"
#include "posix_io.hpp"
#include "posix_key_wait.hpp"
#include "posix_signals.hpp"
#include "posix_stop_watch.hpp"
#include "terminal_answers.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <span>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace console {

namespace {

using posix::KeyWait;
using posix::shared;
using posix::stop_check_ms;
using posix::wait_for_key;

// The terminal once open, for the final hand-back.
PosixTerminal* opened = nullptr;

// Keys that came for the shell, typed ahead while the program ran, put
// back into the terminal's input as if typed again, where the system lets
// a program do that (TIOCSTI; Linux may forbid it, dev.tty.legacy_tiocsti
// = 0). Where it does not, they are lost.
void give_back(std::string_view keys) {
#if defined(TIOCSTI)
    for (const char c : keys) {
        if (::ioctl(STDIN_FILENO, TIOCSTI, &c) != 0) {
            return;
        }
    }
#else
    (void)keys;
#endif
}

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

// How long the answers to the start's questions are owed: over a slow
// link they come late, and until they do, what may be the start of one is
// held, and the final hand-back waits for them (but never past this).
constexpr int answers_owed_ms = 1000;
// How long the questions may take to go out.
constexpr int ask_budget_ms = 100;

// The keys come from the terminal that shows the screen, which can then be
// asked: the same device, or our controlling terminal (the screen opened
// as /dev/tty, with standard output elsewhere).
bool keys_from_screen_terminal(int out_fd) {
    if (::isatty(STDIN_FILENO) != 1) {
        return false;
    }
    if (same_device(STDIN_FILENO, out_fd)) {
        return true;
    }
    return out_fd != STDOUT_FILENO && ::tcgetsid(STDIN_FILENO) == ::getsid(0);
}

// Asks the terminal, now in raw mode, what it is and what its cursor
// colour is (sequences::terminal_queries), without waiting for the
// answers: they are taken out of the keys as they come (AnswerFilter), and
// what they tell is used from then on (use_answers). Only where the keys
// come from that terminal.
void ask_terminal(int out_fd, AnswerFilter& answers) {
    if (!keys_from_screen_terminal(out_fd) || shared.hold != posix::ours) {
        return;
    }
    posix::write_within(out_fd, shared.quick_fd, sequences::terminal_queries, ask_budget_ms);
    const long long deadline = posix::now_ms() + answers_owed_ms;
    answers.owe(deadline);
    posix::note_answers_owed(deadline);
}

// The handlers wait for owed answers only while the filter still owes them.
void settle(const AnswerFilter& answers) {
    if (shared.answers_owed != 0 && !answers.owed()) {
        posix::note_answers_settled();
    }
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

// Writes all of the bytes to the terminal, waiting for it as long as it
// takes, but for a stop asked for, which waits at most
// blocked_write_stop_ms more: then the rest is given up and the program
// stops. The repaint on continuing shows what the terminal did not take.
// Up to a few kilobytes go in one blocking write once the terminal has
// room (it then has about a kilobyte at least), as the terminal takes
// them; more, through quick_fd, in as many as it takes.
//
// The bytes were composed for the terminal as the program had it: when it
// is taken back while they are written (a stop from the background,
// SIGTTOU, inside the write), the rest is given up too, as it would go out
// behind the hand-back's reset, in the terminal's own colours.
void write_to_terminal(int fd, std::string_view bytes) {
    constexpr std::size_t one_write = 4096;
    if (shared.quick_fd < 0) {
        write_fully(fd, bytes.data(), bytes.size());
        return;
    }
    const int quick = shared.quick_fd;
    const std::sig_atomic_t takes = shared.takes;
    long long stop_deadline = -1;
    bool blocking = false; // the rest goes in blocking writes, as write_fully does
    posix::write_by_rule(bytes, [&](posix::LastWrite last, std::size_t left) {
        if (shared.takes != takes) {
            return -1;
        }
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
            std::array<pollfd, 2> wanted{{{fd, POLLOUT, 0}, {shared.stop_asked_fd, POLLIN, 0}}};
            const int ready = ::poll(wanted.data(), shared.stop_asked_fd >= 0 ? 2 : 1,
                                     shared.stop_asked_fd >= 0 ? -1 : stop_check_ms);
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
    ask_terminal(out_fd, terminal.answers_);
    opened = &terminal;
    return &terminal;
}

// The cursor colour goes out with the first bytes after every take. (A
// hand-back that comes between resets it after them, and clears the flag.)
// A stop asked for is taken once the bytes have gone out, not before: they
// were composed for the terminal as the program left it, its cursor and
// colours, which the hand-back resets and others use meanwhile. The next
// output call paints the screen again from the first byte.
void PosixTerminal::write(std::string_view bytes) {
    const bool first = posix::take_cursor_colour_due();
    posix::note_writing(true);
    sequences::write_after_take(first, shared.cursor_black.view(), bytes,
                                [this](std::string_view out) { write_to_terminal(out_fd_, out); });
    posix::note_writing(false);
    posix::stop_if_asked();
}

std::string_view PosixTerminal::colours_reset() const {
    return shared.reset_from_signal.view().substr(sequences::cancel.size());
}

void PosixTerminal::take_bytes(std::size_t count, std::string& keys) {
    const long long now = posix::now_ms();
    answers_.expire(now, keys); // past their deadline, the answers are owed no more
    const bool owed = answers_.owed();
    for (std::size_t k = 0; k < count; ++k) {
        answers_.feed(pending_[k], now, keys);
    }
    settle(answers_);
    bool news = answers_.take_news();
    int type = answers_.type();
    std::string_view colour = answers_.cursor_colour();
    if (!owed) {
        // An answer later than the wait for them (a terminal far away, or
        // one on a busy machine) is still used when it comes whole in one
        // read; the keys' decoder drops its bytes as no key.
        const TerminalAnswers late =
            find_answers({reinterpret_cast<const char*>(pending_.data()), count}); // NOLINT: bytes as chars
        if (late.type >= 0 || !late.cursor_colour.empty()) {
            news = true;
            type = late.type >= 0 ? late.type : type;
            colour = late.cursor_colour.empty() ? colour : late.cursor_colour;
        }
    }
    if (news) {
        posix::use_answers(type, colour);
        if (shared.cursor_colour_set == 0 && shared.hold == posix::ours) {
            // The cursor's black, through GNU screen now. The answers are
            // read at a prompt, with the cursor drawn: the screen is
            // painted again behind the colour, as the cursor's cell must
            // be for the outer terminal to show it.
            posix::note_recoloured();
        }
    }
}

Terminal::Input PosixTerminal::read(int timeout_ms) {
    while (true) {
        if (keys_at_ < keys_.size()) {
            return {ReadStatus::Byte, static_cast<std::uint8_t>(keys_[keys_at_++])};
        }
        keys_.clear();
        keys_at_ = 0;
        // Keys that came while the screen was painted again are served
        // before it is painted again: in a storm of resizes a repaint can
        // take longer than the gap between two, and the keys would wait
        // for the storm to end.
        if (keys_before_repaint_) {
            if (posix::wait_ready(STDIN_FILENO, false, 0) == 1) {
                const ssize_t n = ::read(STDIN_FILENO, pending_.data(), pending_.size());
                if (n > 0) {
                    take_bytes(static_cast<std::size_t>(n), keys_);
                    continue;
                }
            }
            keys_before_repaint_ = false;
            if (timeout_ms == 0) {
                // A look without waiting: the repaint just made was it,
                // or in a storm it would never end.
                return {ReadStatus::Timeout, 0};
            }
        }
        // What is held for an answer owed is resolved at the deadline.
        int wait_ms = timeout_ms;
        bool until_deadline = false;
        if (answers_.holding() && answers_.owed()) {
            const long long left = std::max(0LL, answers_.deadline() - posix::now_ms());
            if (timeout_ms < 0 || left < timeout_ms) {
                wait_ms = static_cast<int>(left);
                until_deadline = true;
            }
        }
        switch (wait_for_key(wait_ms)) {
        case KeyWait::Timeout:
            if (until_deadline) {
                answers_.expire(posix::now_ms(), keys_);
                settle(answers_);
                continue;
            }
            return {ReadStatus::Timeout, 0};
        case KeyWait::StopCheck:
            continue;
        case KeyWait::Signalled:
            if (posix::repaint_due()) {
                keys_before_repaint_ = true;
                return {ReadStatus::RepaintDue, 0};
            }
            continue; // another signal, handled
        case KeyWait::Failed:
        case KeyWait::Ready:
            break;
        }
        const ssize_t n = ::read(STDIN_FILENO, pending_.data(), pending_.size());
        if (n > 0) {
            take_bytes(static_cast<std::size_t>(n), keys_);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue; // a terminal left non-blocking by others waits above
        }
        return {ReadStatus::End, 0};
    }
}

void PosixTerminal::take_owed_answers(std::string& shell_keys) {
    shell_keys.assign(keys_, std::min(keys_at_, keys_.size()));
    keys_.clear();
    keys_at_ = 0;
    if (shared.hold != posix::ours || !posix::in_foreground(STDIN_FILENO)) {
        return;
    }
    while (answers_.owed()) {
        const long long left = answers_.deadline() - posix::now_ms();
        const int ready = left > 0 ? posix::wait_ready(STDIN_FILENO, false, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        ssize_t n = 0;
        if (ready == 1) {
            n = ::read(STDIN_FILENO, pending_.data(), pending_.size());
        }
        if (n > 0) {
            take_bytes(static_cast<std::size_t>(n), shell_keys);
        } else if (!(n < 0 && (errno == EINTR || errno == EAGAIN))) {
            answers_.expire(answers_.deadline(), shell_keys); // time up, or no more input
        }
    }
    settle(answers_);
}

// Read again first, and given back to the shell with the keys not yet read.
void PosixTerminal::return_unread(std::string_view bytes) { keys_.insert(std::min(keys_at_, keys_.size()), bytes); }

bool PosixTerminal::take_repaint_due() { return posix::take_repaint_due(); }

std::optional<Size> PosixTerminal::current_size() const {
    winsize ws{};
    if (::ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
        return std::nullopt;
    }
    return Size{ws.ws_col, ws.ws_row};
}

void PosixTerminal::restore_modes() {
    // The answers still owed are taken before the terminal goes back to
    // the shell, which would read them as typed; a colour that came only
    // now is set back after the reset the screen has sent.
    std::string shell_keys;
    if (opened != nullptr) {
        const std::string_view reset_sent = opened->colours_reset();
        const std::string sent(reset_sent);
        opened->take_owed_answers(shell_keys);
        if (opened->colours_reset() != sent) {
            write_to_terminal(opened->out_fd_, opened->colours_reset());
        }
    }
    {
        const posix::HandlersHeld quiet(shared.handled);
        posix::hand_back(posix::returned, {}); // the screen has sent colours_reset()
    }
    give_back(shell_keys);
}

namespace posix {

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

} // namespace posix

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