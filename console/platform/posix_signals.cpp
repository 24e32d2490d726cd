#include "posix_signals.hpp"

#include "posix_hand_back.hpp"
#include "posix_io.hpp"
#include "posix_stop_watch.hpp"
#include "terminal_answers.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace console::posix {

namespace {

void on_resize(int /*sig*/) { note_resized(); }

// A signal that ends the run before the terminal has answered the start's
// questions (Ctrl+C at the first prompt of a terminal far away): the
// answers still owed are read here, as at the normal end, and what they
// tell is used for the hand-back, so that the shell does not read them as
// typed. Only while they are owed, never past their deadline (the first
// second of the run), and only with the terminal ours in the foreground.
// What else is read meanwhile (keys typed after the signal) is dropped, as
// the terminal drops the keys before a Ctrl+C. A crash does not wait.
// Async-signal-safe: a buffer on the stack, the pure parse of the answers.
void take_owed_answers(int sig) {
    if (sig != SIGINT && sig != SIGTERM && sig != SIGQUIT && sig != SIGHUP) {
        return;
    }
    if (shared.answers_owed == 0 || shared.hold != ours || !in_foreground(STDIN_FILENO)) {
        return;
    }
    const int saved_errno = errno;
    std::array<char, 512> seen{};
    std::size_t size = 0;
    while (true) {
        const long long left = shared.answers_deadline_ms - now_ms();
        if (left <= 0) {
            break;
        }
        const int ready = wait_ready(STDIN_FILENO, false, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        std::array<char, 128> got{};
        const ssize_t n = ready == 1 ? ::read(STDIN_FILENO, got.data(), got.size()) : 0;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            break; // time up, or the terminal is gone
        }
        for (ssize_t k = 0; k < n; ++k) {
            // The 8-bit forms of CSI, OSC and ST as their 7-bit ones.
            const auto byte = static_cast<unsigned char>(got[static_cast<std::size_t>(k)]);
            const char second = byte == 0x9B ? '[' : byte == 0x9D ? ']' : byte == 0x9C ? '\\' : '\0';
            if (size + 2 > seen.size()) {
                // Keep the later half: an answer is far shorter.
                std::copy(seen.begin() + seen.size() / 2, seen.begin() + static_cast<std::ptrdiff_t>(size),
                          seen.begin());
                size -= seen.size() / 2;
            }
            if (second != '\0') {
                seen[size++] = '\x1b';
                seen[size++] = second;
            } else {
                seen[size++] = static_cast<char>(byte);
            }
        }
        const TerminalAnswers found = find_answers(std::string_view(seen.data(), size));
        if (found.fenced) {
            use_answers(found.type, found.cursor_colour);
            break;
        }
    }
    errno = saved_errno;
}

void on_fatal_signal(int sig) {
    take_owed_answers(sig);
    hand_back(returned, shared.reset_from_signal.view());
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
    (void)::kill(shared.own_pid, sig);
    const int saved_errno = errno;
    hand_back(lent, shared.reset_from_signal.view());
    struct sigaction ours_action {};
    struct sigaction stop {};
    // SIG_IGN discards it.
    stop.sa_handler = shared.continued_during_stop != 0 || in_foreground(shared.console.fd) ? SIG_IGN : SIG_DFL;
    sigemptyset(&stop.sa_mask);
    ::sigaction(sig, &stop, &ours_action);
    const sigset_t just_this = signal_set({sig});
    ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr); // stopped here until continued, unless a continue came
    ::sigprocmask(SIG_BLOCK, &just_this, nullptr);
    ::sigaction(sig, &ours_action, nullptr);
    // SIGCONT stays blocked to the end: one that comes now is handled
    // after this handler, as a continue of its own.
    ::sigprocmask(SIG_BLOCK, &continue_signal, nullptr);
    note_continued_during_stop(false);
    take_back_after_stop();
    errno = saved_errno;
}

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
        note_continued_during_stop(true);
    } else if (shared.stopping == 0) {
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
// runs with every handled signal blocked, but for those it lets in. The
// signals given a handler are added to `installed`.
template <typename Handler> void handle(int sig, Handler handler, int flags, sigset_t& installed, int let_in = 0) {
    struct sigaction found {};
    if (::sigaction(sig, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) {
        return;
    }
    sigaddset(&installed, sig);
    struct sigaction action {};
    if constexpr (std::is_same_v<Handler, void (*)(int, siginfo_t*, void*)>) {
        action.sa_sigaction = handler;
        flags |= SA_SIGINFO;
    } else {
        action.sa_handler = handler;
    }
    action.sa_mask = shared.handled;
    if (let_in != 0) {
        sigdelset(&action.sa_mask, let_in);
    }
    action.sa_flags = flags;
    ::sigaction(sig, &action, nullptr);
}

} // namespace

sigset_t signal_set(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : signals) {
        sigaddset(&set, sig);
    }
    return set;
}

void install_signal_handlers() {
    const pid_t own_pid = ::getpid();
    const std::vector<int> ending = ending_signals();
    sigset_t handled;
    sigemptyset(&handled);
    for (const int sig : ending) {
        sigaddset(&handled, sig);
    }
    for (const int sig : stop_signals) {
        sigaddset(&handled, sig);
    }
    sigaddset(&handled, SIGCONT);
    sigaddset(&handled, SIGTSTP);
    sigaddset(&handled, SIGWINCH);
    keep_signals(own_pid, handled);

    sigset_t installed;
    sigemptyset(&installed);
    for (const int sig : ending) {
        handle(sig, &on_fatal_signal, static_cast<int>(SA_RESETHAND), installed);
    }
    // No SA_RESTART: a read that waits for a key comes back after a stop,
    // so that the screen can be painted again.
    for (const int sig : stop_signals) {
        handle(sig, &on_stop_signal, 0, installed, SIGCONT);
    }
    handle(SIGCONT, &on_continue, 0, installed);
    handle(SIGWINCH, &on_resize, 0, installed);
    // A parent may have started us with signals blocked, which the mask
    // keeps across exec: those we handle are let in (Ctrl+C, SIGTERM and
    // resizes would do nothing otherwise).
    ::sigprocmask(SIG_UNBLOCK, &installed, nullptr);
    // SIGTSTP stays blocked, at its default action, unless it was ignored
    // at the start: a stop asked for waits, pending, until the main flow
    // has handed the terminal back (stop_if_asked).
    struct sigaction tstp {};
    if (::sigaction(SIGTSTP, nullptr, &tstp) == 0 && tstp.sa_handler != SIG_IGN) {
        const sigset_t just_tstp = signal_set({SIGTSTP});
        ::sigprocmask(SIG_BLOCK, &just_tstp, nullptr);
        keep_stop_watch(true, watch_for_stops());
    }
    // A closed standard output must not kill the program before it ends
    // with its own exit status.
    (void)::signal(SIGPIPE, SIG_IGN);
}

} // namespace console::posix
