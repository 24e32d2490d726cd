#include "posix_terminal.hpp"

#if defined(__APPLE__)
// select() for descriptors of any number, with sets sized by the caller.
#define _DARWIN_UNLIMITED_SELECT 1
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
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
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/signalfd.h>
#define STOP_WATCH_SIGNALFD 1
#elif defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__) ||                     \
    defined(__DragonFly__)
#include <sys/event.h>
#define STOP_WATCH_KQUEUE 1
#endif

namespace console {

namespace {

// Waits until the file can be read (or written) without blocking: 1 when
// it can, 0 after the timeout (negative: none), -1 on an error or a signal.
// Async-signal-safe, and for a descriptor of any number: poll() where it
// serves terminals; on macOS, where it does not, select() with a set sized
// for the descriptor at start (reserve_wait_for), not the fixed fd_set.
#if defined(__APPLE__)
using SetWord = std::remove_reference_t<decltype(std::declval<fd_set>().fds_bits[0])>;
constexpr int word_bits = static_cast<int>(sizeof(SetWord) * 8);
std::vector<SetWord> wait_set(FD_SETSIZE / word_bits);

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

// Milliseconds on a clock that no one sets. Async-signal-safe.
long long now_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The terminal opened once more for writing, non-blocking, for the
// program's own writes: a terminal that is full returns at once (the file
// the shell shares keeps its mode). -1 where it cannot be opened again.
int quick_fd = -1;

// Writes the bytes if the file takes them within the time; what it has not
// taken by then is given up, so that a terminal that stopped reading
// cannot hold a signal handler. Through quick_fd, a write is tried every
// few milliseconds: a terminal reports itself writable only once it has
// read nearly all, while a short reset fits long before. Async-signal-safe.
void write_within(int fd, std::string_view bytes, int budget_ms) {
    constexpr int retry_ms = 5;
    const long long deadline = now_ms() + budget_ms;
    const int quick = quick_fd;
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

// How long the hand-back waits for a terminal that does not take its
// reset at once (a full buffer on a busy machine); a run that nobody
// reads still ends well within a second.
constexpr int hand_back_budget_ms = 500;
// How long a stop asked for waits for a write that the terminal does not
// take: with the hand-back's own wait, about a second in all.
constexpr int blocked_write_stop_ms = 500;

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

// Who has the terminal. It changes only while every handled signal is
// blocked (in the main flow) or inside a handler, whose mask blocks them
// all but SIGCONT in the TTIN/TTOU handler, where on_continue only notes
// the continue. So `changing` is seen only by a signal that cannot wait:
// a crash signal raised by the change itself, whose hand-back gives up.
enum Hold : std::sig_atomic_t {
    not_yet,  // not taken yet: nothing may be written to it or restored
    ours,     // raw mode and the program's colours are in force
    changing, // a hand-back or a take-back is half done
    lent,     // handed back for a stop, to be taken again on continuing
    returned, // handed back for good: nothing takes it again
};
volatile std::sig_atomic_t hold = not_yet;
// Set when the terminal is taken again after a stop.
volatile std::sig_atomic_t resumed_flag = 0;
// Set by SIGWINCH: the window has a new size. A drag sends hundreds a
// second; the main flow paints the screen again once for all that came
// (take_resumed).
volatile std::sig_atomic_t resized_flag = 0;
void on_resize(int /*sig*/) { resized_flag = 1; }
// The screen must be painted again before the program goes on.
bool repaint_due() { return resumed_flag != 0 || resized_flag != 0; }
// The cursor colour has been set since the terminal was last taken.
volatile std::sig_atomic_t cursor_colour_set = 0;
// Every signal that has a handler of ours.
sigset_t handled_signals;

termios raw_mode(termios mode);

// The mode setters never stop the process, also from the background:
// SIGTTOU is blocked around them (inside the handlers, by their masks).
void set_mode(int fd, const termios& mode) {
    if (fd >= 0) {
        ::tcsetattr(fd, TCSANOW, &mode);
    }
}

// Bytes made at start for the terminal found (ask_terminal), kept where
// the signal handlers reach them without allocating: the cursor's black,
// and the hand-back from a signal (CAN, SGR 0 and the cursor's own colour;
// the screen sends the same but CAN at a normal end). Changed only with
// the handled signals blocked.
class FixedBytes {
public:
    constexpr explicit FixedBytes(std::string_view bytes) { assign({bytes}); }
    // Parts that would not fit leave the bytes as they were.
    constexpr void assign(std::initializer_list<std::string_view> parts) {
        std::size_t size = 0;
        for (const std::string_view part : parts) {
            size += part.size();
        }
        if (size > data_.size()) {
            return;
        }
        size_ = 0;
        for (const std::string_view part : parts) {
            std::copy(part.begin(), part.end(), data_.begin() + static_cast<std::ptrdiff_t>(size_));
            size_ += part.size();
        }
    }
    [[nodiscard]] std::string_view view() const { return {data_.data(), size_}; }

private:
    std::array<char, 160> data_{};
    std::size_t size_ = 0;
};
constinit FixedBytes cursor_black(sequences::cursor_colour_black);
constinit FixedBytes reset_from_signal(sequences::hand_back_from_signal);

// The terminal's modes and colours back as they were found, with the reset
// bytes if the terminal takes them in time. The modes are back before the
// hold says so. Async-signal-safe; called with the handled signals blocked.
void hand_back(Hold after, std::string_view reset) {
    if (hold != ours) {
        if (hold == lent && after == returned) {
            hold = returned;
        }
        return;
    }
    hold = changing;
    if (colour_fd >= 0) {
        write_within(colour_fd, reset, hand_back_budget_ms);
    }
    set_mode(saved_keyboard.fd, saved_keyboard.found);
    set_mode(saved_console.fd, saved_console.found);
    cursor_colour_set = 0;
    hold = after;
}

// In the terminal's foreground process group, or on a terminal that is
// not the controlling one (started by setsid, for one), where no job
// control stops the process for using it and a stop is discarded.
bool in_foreground(int fd) {
    const pid_t group = ::tcgetpgrp(fd);
    return group == ::getpgrp() || (group < 0 && errno == ENOTTY);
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
    const Hold before = static_cast<Hold>(hold);
    if (before != ours && before != lent) {
        return;
    }
    if (!in_foreground(saved_console.fd)) {
        // Continued in the background: the terminal is the shell's, also
        // after a stop that could not be caught (SIGSTOP), where it was
        // not handed back. Nothing of it changes until the program is in
        // the foreground again, and its mode is read again then.
        hold = lent;
        return;
    }
    hold = changing;
    if (before == lent) { // the shell may have changed the mode meanwhile
        read_found(saved_keyboard);
        read_found(saved_console);
    }
    set_mode(saved_keyboard.fd, saved_keyboard.raw);
    set_mode(saved_console.fd, saved_console.raw);
    cursor_colour_set = 0;
    resumed_flag = 1;
    hold = ours;
}

void unblock(int sig) {
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
}

void on_fatal_signal(int sig) {
    hand_back(returned, reset_from_signal.view());
    // The handler was reset to the default on entry: the process ends by
    // the signal now, so that the parent sees how the program ended.
    unblock(sig);
    (void)::raise(sig);
}

// The process, for its own signals: known before any handler runs.
pid_t own_pid = 0;

// Set by a SIGCONT that came while a stop was being handled (see
// on_stop_signal); cleared when that handler ends.
volatile std::sig_atomic_t continued_during_stop = 0;
// Set while the main flow lets a stop that was asked for happen (see
// stop_if_asked): the terminal is taken back after it, not by SIGCONT.
volatile std::sig_atomic_t stopping = 0;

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
    sigset_t continue_signal;
    sigemptyset(&continue_signal);
    sigaddset(&continue_signal, SIGCONT);
    ::sigprocmask(SIG_UNBLOCK, &continue_signal, nullptr);
    (void)::kill(own_pid, sig);
    const int saved_errno = errno;
    hand_back(lent, reset_from_signal.view());
    struct sigaction ours_action {};
    struct sigaction stop {};
    // SIG_IGN discards it.
    stop.sa_handler = continued_during_stop != 0 || in_foreground(saved_console.fd) ? SIG_IGN : SIG_DFL;
    sigemptyset(&stop.sa_mask);
    ::sigaction(sig, &stop, &ours_action);
    unblock(sig); // stopped here until continued, unless a continue came
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    ::sigprocmask(SIG_BLOCK, &just_this, nullptr);
    ::sigaction(sig, &ours_action, nullptr);
    // SIGCONT stays blocked to the end: one that comes now is handled
    // after this handler, as a continue of its own.
    ::sigprocmask(SIG_BLOCK, &continue_signal, nullptr);
    continued_during_stop = 0;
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
        continued_during_stop = 1;
    } else if (stopping == 0) {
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
    action.sa_mask = handled_signals;
    if (let_in != 0) {
        sigdelset(&action.sa_mask, let_in);
    }
    action.sa_flags = flags;
    ::sigaction(sig, &action, nullptr);
}

bool tstp_held = false;

// Readable while a stop asked for waits (SIGTSTP, held pending), so that
// the key wait sleeps until a key or a stop: -1 where the system cannot
// tell, and the wait then looks now and then (stop_check_ms).
int stop_asked_fd = -1;

#if defined(STOP_WATCH_SIGNALFD)
// A signalfd for a signal that stays blocked, never read, is readable
// exactly while the signal is pending; a SIGCONT that discards a pending
// stop makes it unreadable again. It is used only where a blocked SIGURG
// raised here shows in one, so that an emulator that would take signals
// for itself still gets the tick.
bool blocked_signals_show() {
    sigset_t urgent;
    sigemptyset(&urgent);
    sigaddset(&urgent, SIGURG);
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
    sigset_t just_tstp;
    sigemptyset(&just_tstp);
    sigaddset(&just_tstp, SIGTSTP);
    stop_asked_fd = ::signalfd(-1, &just_tstp, SFD_CLOEXEC | SFD_NONBLOCK);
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
    stop_asked_fd = queue;
}

// The counts taken, so that the queue is readable again only at the next
// SIGTSTP.
void stop_seen() {
    struct kevent seen {};
    const timespec now{0, 0};
    while (::kevent(stop_asked_fd, nullptr, 0, &seen, 1, &now) > 0) {
    }
}
#else
void watch_for_stops() {}
void stop_seen() {}
#endif

void install_signal_handlers() {
    own_pid = ::getpid();
    const std::vector<int> ending = ending_signals();
    sigemptyset(&handled_signals);
    for (const int sig : ending) {
        sigaddset(&handled_signals, sig);
    }
    for (const int sig : stop_signals) {
        sigaddset(&handled_signals, sig);
    }
    sigaddset(&handled_signals, SIGCONT);
    sigaddset(&handled_signals, SIGTSTP);
    sigaddset(&handled_signals, SIGWINCH);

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
        sigset_t just_tstp;
        sigemptyset(&just_tstp);
        sigaddset(&just_tstp, SIGTSTP);
        ::sigprocmask(SIG_BLOCK, &just_tstp, nullptr);
        tstp_held = true;
        watch_for_stops();
    }
    // A closed standard output must not kill the program before it ends
    // with its own exit status.
    (void)::signal(SIGPIPE, SIG_IGN);
}

// Every handled signal held back while the hold changes in the main flow.
class HandlersHeld {
public:
    explicit HandlersHeld(const sigset_t& held) { ::sigprocmask(SIG_BLOCK, &held, &before_); }
    ~HandlersHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
    HandlersHeld(const HandlersHeld&) = delete;
    HandlersHeld& operator=(const HandlersHeld&) = delete;

private:
    sigset_t before_{};
};

// Raw mode for the first time. Started in the background, the process
// stops in tcsetattr (SIGTTOU, whose handler finds nothing to hand back)
// until it is brought to the foreground; the mode is read again then, as
// the shell gives the terminal to its job. Nothing is written before.
void take_at_start() {
    sigset_t held = handled_signals;
    for (const int sig : stop_signals) {
        sigdelset(&held, sig);
    }
    sigdelset(&held, SIGCONT);
    while (true) {
        // Between two tries, signals that came while stopped are let in.
        const HandlersHeld quiet(held);
        read_found(saved_keyboard);
        read_found(saved_console);
        // TCSANOW, not TCSAFLUSH: keys typed ahead are kept.
        if (::tcsetattr(saved_console.fd, TCSANOW, &saved_console.raw) == 0 || errno != EINTR) {
            set_mode(saved_keyboard.fd, saved_keyboard.raw);
            hold = ours;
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

bool same_device(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// What the terminal told of itself at start.
struct TerminalAnswers {
    bool fenced = false;            // its primary device attributes came
    int type = -1;                  // the first number of its secondary ones
    std::string_view cursor_colour; // as it answered OSC 12, in the bytes read
};

// A colour as terminals answer it ("rgb:cccc/cccc/cccc", "#rrggbb"), fit
// to be sent back as it is.
bool plain_colour(std::string_view colour) {
    return !colour.empty() && colour.size() <= 48 && std::all_of(colour.begin(), colour.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' || c == '/' ||
               c == '#' || c == '.';
    });
}

TerminalAnswers find_answers(std::string_view bytes) {
    TerminalAnswers found;
    for (std::size_t at = bytes.find('\x1b'); at != std::string_view::npos; at = bytes.find('\x1b', at + 1)) {
        const std::string_view rest = bytes.substr(at);
        if (rest.starts_with("\x1b[?") || rest.starts_with("\x1b[>")) {
            const std::size_t end = rest.find_first_not_of("0123456789;", 3);
            if (end == std::string_view::npos || rest[end] != 'c') {
                continue;
            }
            if (rest[2] == '?') {
                found.fenced = true;
            } else {
                int type = 0;
                const auto [next, error] = std::from_chars(rest.data() + 3, rest.data() + end, type);
                found.type = error == std::errc{} ? type : -1;
            }
        } else if (rest.starts_with(sequences::cursor_colour_start)) {
            const std::size_t end = rest.find_first_of("\x07\x1b", sequences::cursor_colour_start.size());
            const std::string_view colour =
                rest.substr(sequences::cursor_colour_start.size(), end - sequences::cursor_colour_start.size());
            if (end != std::string_view::npos && plain_colour(colour)) {
                found.cursor_colour = colour;
            }
        }
    }
    return found;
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
    if (::isatty(STDIN_FILENO) != 1 || !same_device(STDIN_FILENO, out_fd) || hold != ours) {
        return 0;
    }
    const long long deadline = now_ms() + ask_budget_ms;
    write_within(out_fd, sequences::terminal_queries, ask_budget_ms);
    std::size_t got = 0;
    TerminalAnswers answers;
    while (!answers.fenced && got < keys.size()) {
        const long long left = deadline - now_ms();
        const int ready = left > 0 ? wait_ready(STDIN_FILENO, false, static_cast<int>(left)) : 0;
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
    const HandlersHeld quiet(handled_signals);
    if (answers.type == sequences::screen_terminal_type) {
        cursor_black.assign({sequences::passthrough_start, sequences::cursor_colour_black, sequences::passthrough_end});
        reset_from_signal.assign({sequences::cancel_and_colours_reset, sequences::passthrough_start,
                                  sequences::cursor_colour_reset, sequences::passthrough_end});
    } else if (!answers.cursor_colour.empty()) {
        reset_from_signal.assign({sequences::cancel_and_colours_reset, sequences::cursor_colour_start,
                                  answers.cursor_colour, sequences::osc_end, sequences::cursor_colour_reset});
    }
    return got;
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

void open_quick(int fd) {
    std::array<char, 256> name{};
    if (::ttyname_r(fd, name.data(), name.size()) == 0) {
        quick_fd = ::open(name.data(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        reserve_wait_for(quick_fd);
    }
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

// A stop asked for (SIGTSTP, held pending) happens here, between output
// calls or while waiting for a key: the terminal is handed back, then the
// signal is let in at its default action and stops the process, unless a
// SIGCONT that came after it has discarded it, as the system does for any
// program; then the terminal is taken back. No continue can be lost:
// nothing generates a stop signal anew.
void stop_if_asked() {
    sigset_t pending;
    if (!tstp_held || ::sigpending(&pending) != 0 || sigismember(&pending, SIGTSTP) != 1) {
        return;
    }
    {
        const HandlersHeld quiet(handled_signals);
        hand_back(lent, reset_from_signal.view());
        stopping = 1;
    }
    sigset_t just_tstp;
    sigemptyset(&just_tstp);
    sigaddset(&just_tstp, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &just_tstp, nullptr); // stopped here until continued
    ::sigprocmask(SIG_BLOCK, &just_tstp, nullptr);
    const HandlersHeld quiet(handled_signals);
    stopping = 0;
    take_back_after_stop();
}

// How often a wait for a key looks for a stop asked for, where the
// system cannot wake it for one (stop_asked_fd).
constexpr int stop_check_ms = 50;

bool stop_pending() {
    sigset_t pending;
    return tstp_held && ::sigpending(&pending) == 0 && sigismember(&pending, SIGTSTP) == 1;
}

// Writes all of the bytes to the terminal, waiting for it as long as it
// takes, but for a stop asked for, which waits at most
// blocked_write_stop_ms more: then the rest is given up and the program
// stops. The repaint on continuing shows what the terminal did not take.
// Up to a few kilobytes go in one blocking write once the terminal has
// room (it then has about a kilobyte at least), as the terminal takes
// them; more, through quick_fd, in as many as it takes.
void write_to_terminal(int fd, std::string_view bytes) {
    constexpr std::size_t one_write = 4096;
    if (quick_fd < 0) {
        write_fully(fd, bytes.data(), bytes.size());
        return;
    }
    long long stop_deadline = -1;
    while (!bytes.empty()) {
        if (!stop_pending()) {
#if defined(STOP_WATCH_SIGNALFD)
            // Until the terminal has room, or a stop is asked for.
            std::array<pollfd, 2> wanted{{{fd, POLLOUT, 0}, {stop_asked_fd, POLLIN, 0}}};
            const int ready =
                ::poll(wanted.data(), stop_asked_fd >= 0 ? 2 : 1, stop_asked_fd >= 0 ? -1 : stop_check_ms);
            const bool room = ready > 0 && wanted[0].revents != 0;
#else
            const bool room = wait_ready(fd, true, stop_check_ms) == 1;
#endif
            if (room && bytes.size() <= one_write) {
                write_fully(fd, bytes.data(), bytes.size());
                return;
            }
            if (!room) {
                continue;
            }
        } else if (stop_deadline < 0) {
            stop_deadline = now_ms() + blocked_write_stop_ms;
        } else if (now_ms() >= stop_deadline) {
            stop_if_asked();
            return;
        }
        const ssize_t n = ::write(quick_fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        } else if (stop_deadline >= 0) {
            (void)wait_ready(quick_fd, true, 5);
        }
    }
}

// Sleeps until a key can be read, a stop is asked for, the timeout
// (negative: none) or a signal let in by the mask: 1 for a key, 0 for a
// timeout or a stop, -1 on an error or a signal.
int sleep_until_key(int timeout_ms, const sigset_t& mask, bool& stop_asked) {
    const timespec timeout{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
    const timespec* until = timeout_ms < 0 ? nullptr : &timeout;
#if defined(STOP_WATCH_SIGNALFD)
    std::array<pollfd, 2> wanted{{{STDIN_FILENO, POLLIN, 0}, {stop_asked_fd, POLLIN, 0}}};
    const int ready = ::ppoll(wanted.data(), stop_asked_fd >= 0 ? 2 : 1, until, &mask);
    if (ready > 0 && wanted[0].revents == 0) {
        stop_asked = true;
        return 0;
    }
    return ready > 0 ? 1 : ready;
#else
    fd_set wanted;
    FD_ZERO(&wanted);
    FD_SET(STDIN_FILENO, &wanted);
    if (stop_asked_fd >= 0) {
        FD_SET(stop_asked_fd, &wanted);
    }
    const int ready = ::pselect(std::max(STDIN_FILENO, stop_asked_fd) + 1, &wanted, nullptr, nullptr, until, &mask);
    if (ready > 0 && !FD_ISSET(STDIN_FILENO, &wanted)) {
        stop_asked = true;
        stop_seen();
        return 0;
    }
    return ready > 0 ? 1 : ready;
#endif
}

// Waits for a key. SIGCONT and SIGWINCH are let in only while waiting, so
// that a continue or a resize that came before the wait, or during it, is
// seen and not slept through.
enum class KeyWait { Ready, Timeout, Resumed, Failed, StopCheck };
KeyWait wait_for_key(int timeout_ms) {
    stop_if_asked();
    sigset_t continue_signal;
    sigemptyset(&continue_signal);
    sigaddset(&continue_signal, SIGCONT);
    sigaddset(&continue_signal, SIGWINCH);
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &continue_signal, &before);
    int ready = 0;
    int error = 0;
    bool stop_asked = false;
    // Without a timeout and without a way to be woken for a stop, the wait
    // ends now and then to look for one.
    const bool check_later = tstp_held && stop_asked_fd < 0 && timeout_ms < 0;
    if (!repaint_due() && timeout_ms < 0 && ::isatty(STDIN_FILENO) == 1 && !in_foreground(STDIN_FILENO)) {
        // Not the terminal's foreground: the read itself waits, and stops
        // the process (SIGTTIN) where it must.
        ready = 1;
    } else if (!repaint_due()) {
        ready = sleep_until_key(check_later ? stop_check_ms : timeout_ms, before, stop_asked);
        error = errno;
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (repaint_due()) {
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

    reserve_wait_for(std::max(out_fd, STDERR_FILENO));
    colour_fd = out_fd;
    open_quick(out_fd);
    saved_console = {out_fd, mode, raw_mode(mode)};
    termios keyboard_mode{};
    if (keyboard && !same_device(STDIN_FILENO, out_fd) && ::tcgetattr(STDIN_FILENO, &keyboard_mode) == 0) {
        saved_keyboard = {STDIN_FILENO, keyboard_mode, raw_mode(keyboard_mode)};
    }
    install_signal_handlers();
    take_at_start();
    static PosixTerminal terminal(out_fd, reported);
    terminal.pending_end_ = ask_terminal(out_fd, terminal.pending_);
    return &terminal;
}

// The cursor colour goes out with the first bytes after every take. (A
// hand-back that comes between resets it after them, and clears the flag.)
void PosixTerminal::write(std::string_view bytes) {
    stop_if_asked();
    const bool first = cursor_colour_set == 0 && hold == ours;
    if (first) {
        cursor_colour_set = 1;
    }
    sequences::write_after_take(first, cursor_black.view(), bytes,
                                [this](std::string_view out) { write_to_terminal(out_fd_, out); });
}

std::string_view PosixTerminal::colours_reset() const {
    return reset_from_signal.view().substr(sequences::cancel.size());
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
            if (repaint_due()) {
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

bool PosixTerminal::take_resumed() {
    if (!repaint_due()) {
        return false;
    }
    resumed_flag = 0;
    resized_flag = 0;
    return true;
}

std::optional<Size> PosixTerminal::current_size() const {
    winsize ws{};
    if (::ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
        return std::nullopt;
    }
    return Size{ws.ws_col, ws.ws_row};
}

void PosixTerminal::restore_modes() {
    const HandlersHeld quiet(handled_signals);
    hand_back(returned, {}); // the screen has sent colours_reset()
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
