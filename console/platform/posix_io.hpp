// Signal-safe input and output on POSIX files: the clock, the wait for a
// file to be ready, and the writes.
#pragma once

#include <cstddef>
#include <string_view>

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

} // namespace posix

} // namespace console
