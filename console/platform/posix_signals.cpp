#include "posix_signals.hpp"

#if defined(__APPLE__)
// select() for descriptors of any number, with sets sized by the caller.
#define _DARWIN_UNLIMITED_SELECT 1
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <string_view>
#include <sys/select.h>
#include <termios.h>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

#if defined(STOP_WATCH_SIGNALFD)
#include <sys/signalfd.h>
#elif defined(STOP_WATCH_KQUEUE)
#include <sys/event.h>
#endif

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

#if defined(__APPLE__)
namespace {
using SetWord = std::remove_reference_t<decltype(std::declval<fd_set>().fds_bits[0])>;
constexpr int word_bits = static_cast<int>(sizeof(SetWord) * 8);
std::vector<SetWord> wait_set(FD_SETSIZE / word_bits);
} // namespace

void reserve_wait_for(int fd) {
    if (static_cast<std::size_t>(fd / word_bits) >= wait_set.size()) {
        wait_set.resize(static_cast<std::size_t>(fd / word_bits) + 1);
    }
}

int wait_ready(int fd, bool for_writing, int timeout_ms) {
    if (static_cast<std::size_t>(fd / word_bits) >= wait_set.size()) {
        return 1; // not reserved: let the caller try
    }
    std::fill(wait_set.begin(), wait_set.end(), SetWord{0});
    wait_set[static_cast<std::size_t>(fd / word_bits)] = SetWord{1} << (fd % word_bits);
    auto* set = reinterpret_cast<fd_set*>(wait_set.data());
    timeval timeout{timeout_ms / 1000, static_cast<decltype(timeval::tv_usec)>((timeout_ms % 1000) * 1000)};
    return ::select(fd + 1, for_writing ? nullptr : set, for_writing ? set : nullptr, nullptr,
                    timeout_ms < 0 ? nullptr : &timeout);
}
#else
void reserve_wait_for(int /*fd*/) {}

int wait_ready(int fd, bool for_writing, int timeout_ms) {
    pollfd wanted{fd, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
    const int ready = ::poll(&wanted, 1, timeout_ms);
    return ready > 0 ? 1 : ready;
}
#endif

long long now_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void write_within(int fd, std::string_view bytes, int budget_ms) {
    constexpr int retry_ms = 5;
    const long long deadline = now_ms() + budget_ms;
    const int quick = state.quick_fd;
    while (!bytes.empty()) {
        if (quick >= 0) {
            const ssize_t n = ::write(quick, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno != EINTR && errno != EAGAIN) {
                return;
            }
        }
        const long long left = deadline - now_ms();
        if (left <= 0) {
            return;
        }
        const int ready =
            wait_ready(quick >= 0 ? quick : fd, true,
                       quick >= 0 ? static_cast<int>(std::min<long long>(left, retry_ms)) : static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (quick >= 0) {
            continue;
        }
        if (ready != 1) {
            return;
        }
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        }
    }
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

void on_resize(int /*sig*/) { state.resized = 1; }

void on_fatal_signal(int sig) {
    hand_back(returned, state.reset_from_signal.view());
    // The handler was reset to the default on entry: the process ends by
    // the signal now, so that the parent sees how the program ended.
    const sigset_t just_this = signal_set({sig});
    ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    (void)::raise(sig);
}

// SIGTTIN and SIGTTOU, which the terminal sends where the program reads
// or sets it from the background: the terminal is handed back as at the
// end, the process stops by the same signal, and on continuing takes the
// terminal again. (SIGTSTP, which a user or a shell sends, is not caught:
// see stop_if_asked.)
//
// A continue that comes after the stop was asked for must not be lost,
// but POSIX discards a pending SIGCONT when a stop signal is generated,
// and the stop that brought us here has been taken. So the stop is first
// generated again, pending while the signal is blocked in its handler: a
// SIGCONT from then on discards it, as it would have discarded the first.
// A SIGCONT that came between the two is seen by on_continue, and the
// pending stop is then dropped: its handler may have run before this
// one's first instruction, or runs now, as SIGCONT is let in (the code
// this handler interrupted may have blocked it: the key wait does). One
// that comes while the stop is being generated again is discarded unseen;
// the stop is for waiting until the foreground, so it is also dropped
// when the program is in the foreground by then (`fg`, or a stop signal
// sent by hand). A `bg` lost that way stops the program at its next read,
// as it would anyway.
void on_stop_signal(int sig) {
    const sigset_t continue_signal = signal_set({SIGCONT});
    ::sigprocmask(SIG_UNBLOCK, &continue_signal, nullptr);
    (void)::kill(state.own_pid, sig);
    const int saved_errno = errno;
    hand_back(lent, state.reset_from_signal.view());
    struct sigaction ours_action {};
    struct sigaction stop {};
    // SIG_IGN discards it.
    stop.sa_handler = state.continued_during_stop != 0 || in_foreground(state.console.fd) ? SIG_IGN : SIG_DFL;
    sigemptyset(&stop.sa_mask);
    ::sigaction(sig, &stop, &ours_action);
    const sigset_t just_this = signal_set({sig});
    ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr); // stopped here until continued, unless a continue came
    ::sigprocmask(SIG_BLOCK, &just_this, nullptr);
    ::sigaction(sig, &ours_action, nullptr);
    // SIGCONT stays blocked to the end: one that comes now is handled
    // after this handler, as a continue of its own.
    ::sigprocmask(SIG_BLOCK, &continue_signal, nullptr);
    state.continued_during_stop = 0;
    take_back_after_stop();
    errno = saved_errno;
}

constexpr std::array<int, 2> stop_signals = {SIGTTIN, SIGTTOU};

// The interrupted code blocks SIGTTIN or SIGTTOU only inside their
// handler (the main flow blocks them only where it blocks SIGCONT too;
// SIGTSTP, blocked all along, tells nothing): there the stop handler takes
// the terminal back itself, once its own handler is in place again, so
// that a stop that comes meanwhile finds it handed back.
void on_continue(int /*sig*/, siginfo_t* /*info*/, void* context) {
    const int saved_errno = errno;
    const sigset_t& interrupted = static_cast<const ucontext_t*>(context)->uc_sigmask;
    bool in_stop_handler = false;
    for (const int sig : stop_signals) {
        in_stop_handler = in_stop_handler || sigismember(&interrupted, sig) == 1;
    }
    if (in_stop_handler) {
        state.continued_during_stop = 1;
    } else if (state.stopping == 0) {
        take_back_after_stop();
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
// started (nohup, or a shell's trap): that stays as it was. Every handler
// runs with every handled signal blocked, but for those it lets in.
template <typename Handler> void handle(int sig, Handler handler, int flags, int let_in = 0) {
    struct sigaction found {};
    if (::sigaction(sig, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    if constexpr (std::is_same_v<Handler, void (*)(int, siginfo_t*, void*)>) {
        action.sa_sigaction = handler;
        flags |= SA_SIGINFO;
    } else {
        action.sa_handler = handler;
    }
    action.sa_mask = state.handled;
    if (let_in != 0) {
        sigdelset(&action.sa_mask, let_in);
    }
    action.sa_flags = flags;
    ::sigaction(sig, &action, nullptr);
}

#if defined(STOP_WATCH_SIGNALFD)
// A signalfd for a signal that stays blocked, never read, is readable
// exactly while the signal is pending; a SIGCONT that discards a pending
// stop makes it unreadable again. It is used only where a blocked SIGURG
// raised here shows in one, so that an emulator that would take signals
// for itself still gets the tick.
bool blocked_signals_show() {
    const sigset_t urgent = signal_set({SIGURG});
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &urgent, &before);
    bool shown = false;
    const int fd = ::signalfd(-1, &urgent, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd >= 0) {
        (void)::raise(SIGURG);
        pollfd readable{fd, POLLIN, 0};
        shown = ::poll(&readable, 1, 0) == 1;
        ::close(fd);
    }
    // Ignoring a signal discards it where it is pending.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction found {};
    ::sigaction(SIGURG, &ignore, &found);
    ::sigaction(SIGURG, &found, nullptr);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return shown;
}

void watch_for_stops() {
    if (!blocked_signals_show()) {
        return;
    }
    const sigset_t just_tstp = signal_set({SIGTSTP});
    state.stop_asked_fd = ::signalfd(-1, &just_tstp, SFD_CLOEXEC | SFD_NONBLOCK);
}
#elif defined(STOP_WATCH_KQUEUE)
// kqueue's EVFILT_SIGNAL counts every SIGTSTP sent, even while it is
// blocked, without taking it: sigpending() still decides (stop_if_asked).
void watch_for_stops() {
    const int queue = ::kqueue();
    if (queue < 0) {
        return;
    }
    struct kevent change {};
    EV_SET(&change, SIGTSTP, EVFILT_SIGNAL, EV_ADD | EV_CLEAR, 0, 0, nullptr);
    if (queue >= FD_SETSIZE || ::kevent(queue, &change, 1, nullptr, 0, nullptr) != 0) {
        ::close(queue);
        return;
    }
    (void)::fcntl(queue, F_SETFD, FD_CLOEXEC);
    state.stop_asked_fd = queue;
}
#else
void watch_for_stops() {}
#endif

} // namespace

#if defined(STOP_WATCH_KQUEUE)
void stop_seen() {
    struct kevent seen {};
    const timespec now{0, 0};
    while (::kevent(state.stop_asked_fd, nullptr, 0, &seen, 1, &now) > 0) {
    }
}
#endif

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

void install_signal_handlers() {
    state.own_pid = ::getpid();
    const std::vector<int> ending = ending_signals();
    sigemptyset(&state.handled);
    for (const int sig : ending) {
        sigaddset(&state.handled, sig);
    }
    for (const int sig : stop_signals) {
        sigaddset(&state.handled, sig);
    }
    sigaddset(&state.handled, SIGCONT);
    sigaddset(&state.handled, SIGTSTP);
    sigaddset(&state.handled, SIGWINCH);

    for (const int sig : ending) {
        handle(sig, &on_fatal_signal, static_cast<int>(SA_RESETHAND));
    }
    // No SA_RESTART: a read that waits for a key comes back after a stop,
    // so that the screen can be painted again.
    for (const int sig : stop_signals) {
        handle(sig, &on_stop_signal, 0, SIGCONT);
    }
    handle(SIGCONT, &on_continue, 0);
    handle(SIGWINCH, &on_resize, 0);
    // SIGTSTP stays blocked, at its default action, unless it was ignored
    // at the start: a stop asked for waits, pending, until the main flow
    // has handed the terminal back (stop_if_asked).
    struct sigaction tstp {};
    if (::sigaction(SIGTSTP, nullptr, &tstp) == 0 && tstp.sa_handler != SIG_IGN) {
        const sigset_t just_tstp = signal_set({SIGTSTP});
        ::sigprocmask(SIG_BLOCK, &just_tstp, nullptr);
        state.tstp_held = true;
        watch_for_stops();
    }
    // A closed standard output must not kill the program before it ends
    // with its own exit status.
    (void)::signal(SIGPIPE, SIG_IGN);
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

void stop_if_asked() {
    if (!stop_pending()) {
        return;
    }
    {
        const HandlersHeld quiet(state.handled);
        hand_back(lent, state.reset_from_signal.view());
        state.stopping = 1;
    }
    const sigset_t just_tstp = signal_set({SIGTSTP});
    ::sigprocmask(SIG_UNBLOCK, &just_tstp, nullptr); // stopped here until continued
    ::sigprocmask(SIG_BLOCK, &just_tstp, nullptr);
    const HandlersHeld quiet(state.handled);
    state.stopping = 0;
    take_back_after_stop();
}

bool stop_pending() {
    sigset_t pending;
    return state.tstp_held && ::sigpending(&pending) == 0 && sigismember(&pending, SIGTSTP) == 1;
}

} // namespace console::posix
