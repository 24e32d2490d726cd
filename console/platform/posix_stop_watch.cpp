#include "posix_stop_watch.hpp"

#include "posix_hand_back.hpp"
#include "posix_signals.hpp"

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

#if defined(STOP_WATCH_SIGNALFD)
#include <sys/signalfd.h>
#elif defined(STOP_WATCH_KQUEUE)
#include <sys/event.h>
#endif

namespace console::posix {

#if defined(STOP_WATCH_SIGNALFD)
// A signalfd for a signal that stays blocked, never read, is readable
// exactly while the signal is pending; a SIGCONT that discards a pending
// stop makes it unreadable again. It is used only where a blocked SIGURG
// raised here shows in one, so that an emulator that would take signals
// for itself still gets the tick.
namespace {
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

} // namespace

int watch_for_stops() {
    if (!blocked_signals_show()) {
        return -1;
    }
    const sigset_t just_tstp = signal_set({SIGTSTP});
    return ::signalfd(-1, &just_tstp, SFD_CLOEXEC | SFD_NONBLOCK);
}
#elif defined(STOP_WATCH_KQUEUE)
// kqueue's EVFILT_SIGNAL counts every SIGTSTP sent, even while it is
// blocked, without taking it: sigpending() still decides (stop_if_asked).
int watch_for_stops() {
    const int queue = ::kqueue();
    if (queue < 0) {
        return -1;
    }
    struct kevent change {};
    EV_SET(&change, SIGTSTP, EVFILT_SIGNAL, EV_ADD | EV_CLEAR, 0, 0, nullptr);
    if (queue >= FD_SETSIZE || ::kevent(queue, &change, 1, nullptr, 0, nullptr) != 0) {
        ::close(queue);
        return -1;
    }
    (void)::fcntl(queue, F_SETFD, FD_CLOEXEC);
    return queue;
}
#else
int watch_for_stops() { return -1; }
#endif

#if defined(STOP_WATCH_KQUEUE)
void stop_seen() {
    struct kevent seen {};
    const timespec now{0, 0};
    while (::kevent(shared.stop_asked_fd, nullptr, 0, &seen, 1, &now) > 0) {
    }
}
#endif

void stop_if_asked() {
    if (!stop_pending()) {
        return;
    }
    lend_for_stop();
    const sigset_t just_tstp = signal_set({SIGTSTP});
    ::sigprocmask(SIG_UNBLOCK, &just_tstp, nullptr); // stopped here until continued
    ::sigprocmask(SIG_BLOCK, &just_tstp, nullptr);
    take_back_after_lent_stop();
}

bool stop_pending() {
    sigset_t pending;
    return shared.tstp_held && ::sigpending(&pending) == 0 && sigismember(&pending, SIGTSTP) == 1;
}

} // namespace console::posix
