// Signal-safe input and output on POSIX files: the clock, the wait for a
// file to be ready, and the one write loop that every write goes through.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <unistd.h>

namespace console {

// Writes all the bytes to the file, retrying interrupted and partial
// writes; gives up quietly when the file is gone. Async-signal-safe.
void write_fully(int fd, const char* data, std::size_t size);

namespace posix {

// Milliseconds on a clock that no one sets. Async-signal-safe.
long long now_ms();

// Waits until the file can be read (or written) without blocking: 1 when
// it can, 0 after the timeout (negative: none), -1 on an error or a signal.
// Async-signal-safe, and for a descriptor of any number: poll() where it
// serves terminals; on macOS, where it does not, select() with a set sized
// for the descriptor at start (reserve_wait_for), not the fixed fd_set.
int wait_ready(int fd, bool for_writing, int timeout_ms);
void reserve_wait_for(int fd);

// How the last write went, for the rule that chooses the next one.
enum class LastWrite {
    none,        // nothing written yet
    took,        // the file took some bytes
    full,        // a non-blocking file took nothing (EAGAIN)
    interrupted, // a signal cut the write before any byte (EINTR)
};

// The one write loop. Before every write, `next` is told how the last one
// went and how many bytes are left, and answers the descriptor to write
// them to now, having waited as long as it wants, or -1 to give up the
// rest: the waits and the give-up are the rule's, the loop only writes. A
// file that fails otherwise, or takes nothing without an error, ends it.
// Async-signal-safe where the rule is.
template <typename Next> void write_by_rule(std::string_view bytes, Next next) {
    LastWrite last = LastWrite::none;
    while (!bytes.empty()) {
        const int fd = next(last, bytes.size());
        if (fd < 0) {
            return;
        }
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            last = LastWrite::took;
        } else if (n < 0 && errno == EINTR) {
            last = LastWrite::interrupted;
        } else if (n < 0 && errno == EAGAIN) {
            last = LastWrite::full;
        } else {
            return;
        }
    }
}

// Writes the bytes if the file takes them within the time; what it has not
// taken by then is given up, so that a terminal that stopped reading
// cannot hold a signal handler. Through quick_fd, the terminal opened again
// non-blocking (-1 where there is none), a write is tried every few
// milliseconds: a terminal reports itself writable only once it has read
// nearly all, while a short reset fits long before. Async-signal-safe.
void write_within(int fd, int quick_fd, std::string_view bytes, int budget_ms);

} // namespace posix

} // namespace console
