// The stops that the main flow lets happen: SIGTSTP held pending until the
// terminal has been handed back, and a way for the key wait to be woken
// by one. Used only by the POSIX layer.
#pragma once

#if defined(__linux__)
#define STOP_WATCH_SIGNALFD 1
#elif defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__) ||                     \
    defined(__DragonFly__)
#define STOP_WATCH_KQUEUE 1
#endif

namespace console::posix {

// Where the system allows, a descriptor readable while a SIGTSTP waits,
// pending (shared.stop_asked_fd), else -1; called once the handlers are in
// place.
int watch_for_stops();

// A stop asked for (SIGTSTP, held pending) happens here, between output
// calls or while waiting for a key: the terminal is handed back, then the
// signal is let in at its default action and stops the process, unless a
// SIGCONT that came after it has discarded it, as the system does for any
// program; then the terminal is taken back. No continue can be lost:
// nothing generates a stop signal anew.
void stop_if_asked();

// A stop asked for waits (SIGTSTP, held pending).
bool stop_pending();

#if defined(STOP_WATCH_KQUEUE)
// The counts taken, so that the queue is readable again only at the next
// SIGTSTP.
void stop_seen();
#else
inline void stop_seen() {}
#endif

} // namespace console::posix
