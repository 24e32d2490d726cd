#include "posix_hand_back.hpp"

#include "posix_io.hpp"
#include "posix_signals.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace console::posix {

constinit HandBack state;

sigset_t signal_set(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : signals) {
        sigaddset(&set, sig);
    }
    return set;
}

void write_within(int fd, std::string_view bytes, int budget_ms) {
    constexpr int retry_ms = 5;
    const long long deadline = now_ms() + budget_ms;
    const int quick = state.quick_fd;
    if (quick >= 0) {
        // Tried at once, and again every few milliseconds until the time is up.
        write_by_rule(bytes, [quick, deadline](LastWrite last, std::size_t /*left*/) {
            if (last == LastWrite::none || last == LastWrite::took) {
                return quick;
            }
            const long long left = deadline - now_ms();
            if (left <= 0) {
                return -1;
            }
            (void)wait_ready(quick, true, static_cast<int>(std::min<long long>(left, retry_ms)));
            return quick;
        });
        return;
    }
    // A blocking file is written only once it has room.
    write_by_rule(bytes, [fd, deadline](LastWrite /*last*/, std::size_t /*left*/) {
        while (true) {
            const long long left = deadline - now_ms();
            if (left <= 0) {
                return -1;
            }
            const int ready = wait_ready(fd, true, static_cast<int>(left));
            if (ready == 1) {
                return fd;
            }
            if (ready >= 0 || errno != EINTR) {
                return -1;
            }
        }
    });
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

bool in_foreground(int fd) {
    const pid_t group = ::tcgetpgrp(fd);
    return group == ::getpgrp() || (group < 0 && errno == ENOTTY);
}

bool repaint_due() { return state.resumed != 0 || state.resized != 0; }

namespace {

// How long the hand-back waits for a terminal that does not take its
// reset at once (a full buffer on a busy machine); a run that nobody
// reads still ends well within a second.
constexpr int hand_back_budget_ms = 500;

// The mode setters never stop the process, also from the background:
// SIGTTOU is blocked around them (inside the handlers by their masks, in
// the main flow by HandlersHeld), but for the first take (take_at_start).
void set_mode(int fd, const termios& mode) {
    if (fd >= 0) {
        ::tcsetattr(fd, TCSANOW, &mode);
    }
}

// The mode the terminal has now, to be handed back, and raw mode from it.
// The keyboard and the console may be one terminal under two names: both
// are read before either is set. Async-signal-safe.
void read_found(SavedMode& saved) {
    if (saved.fd >= 0 && ::tcgetattr(saved.fd, &saved.found) == 0) {
        saved.raw = raw_mode(saved.found);
    }
}

} // namespace

// The terminal taken again on continuing, if it is ours to take and we are
// in the foreground. Also after a stop that could not be caught (SIGSTOP),
// where the shell may have set its own mode. Async-signal-safe; called
// with the handled signals blocked.
void take_back_after_stop() {
    const Hold before = static_cast<Hold>(state.hold);
    if (before != ours && before != lent) {
        return;
    }
    if (!in_foreground(state.console.fd)) {
        // Continued in the background: the terminal is the shell's, also
        // after a stop that could not be caught (SIGSTOP), where it was
        // not handed back. Nothing of it changes until the program is in
        // the foreground again, and its mode is read again then.
        state.hold = lent;
        return;
    }
    state.hold = changing;
    if (before == lent) { // the shell may have changed the mode meanwhile
        read_found(state.keyboard);
        read_found(state.console);
    }
    set_mode(state.keyboard.fd, state.keyboard.raw);
    set_mode(state.console.fd, state.console.raw);
    state.cursor_colour_set = 0;
    state.resumed = 1;
    state.hold = ours;
}
void hand_back(Hold after, std::string_view reset) {
    if (state.hold != ours) {
        if (state.hold == lent && after == returned) {
            state.hold = returned;
        }
        return;
    }
    state.hold = changing;
    if (state.colour_fd >= 0) {
        write_within(state.colour_fd, reset, hand_back_budget_ms);
    }
    set_mode(state.keyboard.fd, state.keyboard.found);
    set_mode(state.console.fd, state.console.found);
    state.cursor_colour_set = 0;
    state.hold = after;
}

void take_at_start() {
    sigset_t held = state.handled;
    for (const int sig : stop_signals) {
        sigdelset(&held, sig);
    }
    sigdelset(&held, SIGCONT);
    while (true) {
        // Between two tries, signals that came while stopped are let in.
        const HandlersHeld quiet(held);
        read_found(state.keyboard);
        read_found(state.console);
        // TCSANOW, not TCSAFLUSH: keys typed ahead are kept.
        if (::tcsetattr(state.console.fd, TCSANOW, &state.console.raw) == 0 || errno != EINTR) {
            set_mode(state.keyboard.fd, state.keyboard.raw);
            state.hold = ours;
            return;
        }
    }
}

} // namespace console::posix
