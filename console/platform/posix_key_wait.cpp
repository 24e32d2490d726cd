#include "posix_key_wait.hpp"

#include "posix_hand_back.hpp"
#include "posix_signals.hpp"
#include "posix_stop_watch.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

namespace console::posix {

namespace {

// Sleeps until a key can be read, a stop is asked for, the timeout
// (negative: none) or a signal let in by the mask: 1 for a key, 0 for a
// timeout or a stop, -1 on an error or a signal.
int sleep_until_key(int timeout_ms, const sigset_t& mask, bool& stop_asked) {
    const timespec timeout{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
    const timespec* until = timeout_ms < 0 ? nullptr : &timeout;
#if defined(STOP_WATCH_SIGNALFD)
    std::array<pollfd, 2> wanted{{{STDIN_FILENO, POLLIN, 0}, {shared.stop_asked_fd, POLLIN, 0}}};
    const int ready = ::ppoll(wanted.data(), shared.stop_asked_fd >= 0 ? 2 : 1, until, &mask);
    if (ready > 0 && wanted[0].revents == 0) {
        stop_asked = true;
        return 0;
    }
    return ready > 0 ? 1 : ready;
#else
    fd_set wanted;
    FD_ZERO(&wanted);
    FD_SET(STDIN_FILENO, &wanted);
    if (shared.stop_asked_fd >= 0) {
        FD_SET(shared.stop_asked_fd, &wanted);
    }
    const int ready =
        ::pselect(std::max(STDIN_FILENO, shared.stop_asked_fd) + 1, &wanted, nullptr, nullptr, until, &mask);
    if (ready > 0 && !FD_ISSET(STDIN_FILENO, &wanted)) {
        stop_asked = true;
        posix::stop_seen();
        return 0;
    }
    return ready > 0 ? 1 : ready;
#endif
}

} // namespace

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
    const bool check_later = shared.tstp_held && shared.stop_asked_fd < 0 && timeout_ms < 0;
    int sleep_ms = check_later ? stop_check_ms : timeout_ms;
    // A resize waiting for the window to settle wakes the wait when its
    // repaint falls due.
    const long long settles_in = posix::repaint_due_in();
    const bool until_settled = settles_in >= 0 && (sleep_ms < 0 || settles_in < sleep_ms);
    if (until_settled) {
        sleep_ms = static_cast<int>(settles_in);
    }
    if (!posix::repaint_due() && timeout_ms < 0 && ::isatty(STDIN_FILENO) == 1 && !posix::in_foreground(STDIN_FILENO)) {
        // Not the terminal's foreground: the read itself waits, and stops
        // the process (SIGTTIN) where it must.
        ready = 1;
    } else if (!posix::repaint_due()) {
        ready = sleep_until_key(sleep_ms, before, stop_asked);
        error = errno;
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (posix::repaint_due()) {
        return KeyWait::Signalled;
    }
    if (ready > 0) {
        return KeyWait::Ready;
    }
    if (ready == 0) {
        // Woken for a repaint that is not due after all: the wait goes on.
        return check_later || stop_asked || until_settled ? KeyWait::StopCheck : KeyWait::Timeout;
    }
    return error == EINTR ? KeyWait::Signalled : KeyWait::Failed;
}

} // namespace console::posix
