#include "posix_hand_back.hpp"

#include "posix_io.hpp"
#include "posix_signals.hpp"
#include "posix_terminal.hpp"
#include "resize_settling.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace console::posix {

namespace {
constinit SharedWithHandlers owned;

// The main flow's own: the resizes noted and not yet painted.
constinit ResizeSettling settling;

static_assert(sizeof(std::sig_atomic_t) >= sizeof(std::uint32_t), "a resize's time is one store");

// The resizes noted since the last look, kept for their repaint with the
// time of the last of them. The flag is cleared before the time is read:
// a resize that comes in between sets it again, and is kept again.
void keep_resizes() {
    if (owned.resized == 0) {
        return;
    }
    owned.resized = 0;
    settling.resized(time_of(static_cast<std::uint32_t>(owned.resized_at), now_ms()));
}
} // namespace

constinit const SharedWithHandlers& shared = owned;

bool in_foreground(int fd) {
    const pid_t group = ::tcgetpgrp(fd);
    return group == ::getpgrp() || (group < 0 && errno == ENOTTY);
}

bool repaint_due() {
    if (owned.resumed != 0 || owned.recoloured != 0) {
        return true;
    }
    keep_resizes();
    return settling.pending() && settling.due(now_ms());
}

long long repaint_due_in() {
    keep_resizes();
    return settling.pending() ? settling.due_in(now_ms()) : -1;
}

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
    const Hold before = static_cast<Hold>(owned.hold);
    if (before != ours && before != lent) {
        return;
    }
    if (!in_foreground(owned.console.fd)) {
        // Continued in the background: the terminal is the shell's, also
        // after a stop that could not be caught (SIGSTOP), where it was
        // not handed back. Nothing of it changes until the program is in
        // the foreground again, and its mode is read again then.
        owned.hold = lent;
        return;
    }
    owned.hold = changing;
    if (before == lent) { // the shell may have changed the mode meanwhile
        read_found(owned.keyboard);
        read_found(owned.console);
    }
    set_mode(owned.keyboard.fd, owned.keyboard.raw);
    set_mode(owned.console.fd, owned.console.raw);
    owned.cursor_colour_set = 0;
    owned.resumed = 1;
    owned.takes = (owned.takes + 1) % 1024;
    owned.hold = ours;
}
void hand_back(Hold after, std::string_view reset) {
    if (owned.hold != ours) {
        if (owned.hold == lent && after == returned) {
            owned.hold = returned;
        }
        return;
    }
    owned.hold = changing;
    if (owned.writing == 0 && reset.starts_with(sequences::cancel)) {
        reset.remove_prefix(sequences::cancel.size());
    }
    if (owned.colour_fd >= 0) {
        write_within(owned.colour_fd, owned.quick_fd, reset, hand_back_budget_ms);
    }
    set_mode(owned.keyboard.fd, owned.keyboard.found);
    set_mode(owned.console.fd, owned.console.found);
    owned.cursor_colour_set = 0;
    owned.hold = after;
}

void take_at_start() {
    sigset_t held = owned.handled;
    for (const int sig : stop_signals) {
        sigdelset(&held, sig);
    }
    sigdelset(&held, SIGCONT);
    while (true) {
        // Between two tries, signals that came while stopped are let in.
        const HandlersHeld quiet(held);
        read_found(owned.keyboard);
        read_found(owned.console);
        // TCSANOW, not TCSAFLUSH: keys typed ahead are kept.
        if (::tcsetattr(owned.console.fd, TCSANOW, &owned.console.raw) == 0 || errno != EINTR) {
            set_mode(owned.keyboard.fd, owned.keyboard.raw);
            owned.hold = ours;
            return;
        }
    }
}

void keep_terminal(int colour_fd, int quick_fd, const SavedMode& console, const SavedMode& keyboard) {
    owned.colour_fd = colour_fd;
    owned.quick_fd = quick_fd;
    owned.console = console;
    owned.keyboard = keyboard;
}

void keep_signals(pid_t own_pid, const sigset_t& handled) {
    owned.own_pid = own_pid;
    owned.handled = handled;
}

void keep_stop_watch(bool tstp_held, int stop_asked_fd) {
    owned.tstp_held = tstp_held;
    owned.stop_asked_fd = stop_asked_fd;
}

void use_answers(int terminal_type, std::string_view cursor_colour) {
    const HandlersHeld quiet(owned.handled);
    if (terminal_type == sequences::screen_terminal_type) {
        owned.cursor_black.assign(
            {sequences::passthrough_start, sequences::cursor_colour_black, sequences::passthrough_end});
        owned.reset_from_signal.assign({sequences::cancel_and_colours_reset, sequences::passthrough_start,
                                        sequences::cursor_colour_reset, sequences::passthrough_end});
        owned.cursor_colour_set = 0; // sent again, through screen, with the next bytes
    } else if (!cursor_colour.empty()) {
        owned.reset_from_signal.assign({sequences::cancel_and_colours_reset, sequences::cursor_colour_start,
                                        cursor_colour, sequences::osc_end, sequences::cursor_colour_reset});
    }
}

bool take_cursor_colour_due() {
    const bool due = owned.cursor_colour_set == 0 && owned.hold == ours;
    if (due) {
        owned.cursor_colour_set = 1;
    }
    return due;
}

bool take_repaint_due() {
    if (!repaint_due()) {
        return false;
    }
    owned.resumed = 0;
    owned.recoloured = 0;
    settling.painted();
    return true;
}

void note_writing(bool writing) { owned.writing = writing ? 1 : 0; }

void note_resized() {
    owned.resized_at = static_cast<std::sig_atomic_t>(stamp_of(now_ms()));
    owned.resized = 1;
}

void note_recoloured() { owned.recoloured = 1; }

void note_answers_owed(long long deadline_ms) {
    owned.answers_deadline_ms = deadline_ms;
    owned.answers_owed = 1;
}

void note_answers_settled() { owned.answers_owed = 0; }

void note_continued_during_stop(bool continued) { owned.continued_during_stop = continued ? 1 : 0; }

void lend_for_stop() {
    const HandlersHeld quiet(owned.handled);
    hand_back(lent, owned.reset_from_signal.view());
    owned.stopping = 1;
}

void take_back_after_lent_stop() {
    const HandlersHeld quiet(owned.handled);
    owned.stopping = 0;
    take_back_after_stop();
}

} // namespace console::posix
