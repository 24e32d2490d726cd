/*
 * Waits for a descriptor to become ready and writes bytes to one, either for as long as it takes
 * or within a time budget. Both writers run the same loop, write_by_rule, and differ only in the
 * lambda they pass, which waits through wait_ready and ends the write by answering -1. On macOS
 * the wait uses a shared set that reserve_wait_for must have grown beforehand.
 */
#include "posix_io.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <string_view>
#include <sys/select.h>
#include <type_traits>
#include <utility>
#include <vector>

namespace console {

namespace posix {

#if defined(__APPLE__)
// Sets sized for descriptors of any number: the build defines
// _DARWIN_UNLIMITED_SELECT (console/CMakeLists.txt), so that select() takes them.
namespace {
using SetWord = std::remove_reference_t<decltype(std::declval<fd_set>().fds_bits[0])>;
constexpr int word_bits = static_cast<int>(sizeof(SetWord) * 8);
std::vector<SetWord> wait_set(FD_SETSIZE / word_bits);
} // namespace

// Growing the set allocates, which a signal handler must not do, so wait_ready itself never
// resizes it.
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
    // With 32-bit words, descriptor 70 is bit 6 of word 2. The set is rebuilt for each call
    // because select() overwrites it.
    wait_set[static_cast<std::size_t>(fd / word_bits)] = SetWord{1} << (fd % word_bits);
    auto* set = reinterpret_cast<fd_set*>(wait_set.data());
    // 1500 ms becomes 1 s and 500000 µs; a negative timeout passes a null pointer instead and
    // waits without limit.
    timeval timeout{timeout_ms / 1000, static_cast<decltype(timeval::tv_usec)>((timeout_ms % 1000) * 1000)};
    return ::select(fd + 1, for_writing ? nullptr : set, for_writing ? set : nullptr, nullptr,
                    timeout_ms < 0 ? nullptr : &timeout);
}
#else
void reserve_wait_for(int /*fd*/) {}

int wait_ready(int fd, bool for_writing, int timeout_ms) {
    pollfd wanted{fd, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
    const int ready = ::poll(&wanted, 1, timeout_ms);
    // A hang-up or error on the descriptor also counts as ready: the write or read that follows
    // then reports it.
    return ready > 0 ? 1 : ready;
}
#endif

long long now_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void write_within(int fd, int quick_fd, std::string_view bytes, int budget_ms) {
    constexpr int retry_ms = 5;
    const long long deadline = now_ms() + budget_ms;
    const int quick = quick_fd;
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
            // The time left is worked out again after a signal, so interruptions cannot push the
            // deadline back.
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

} // namespace posix

void write_fully(int fd, const char* data, std::size_t size) {
    posix::write_by_rule({data, size}, [fd](posix::LastWrite last, std::size_t /*left*/) {
        // The wait's result is ignored: a full file is tried again at least every 100 ms, with no
        // deadline.
        if (last == posix::LastWrite::full) {
            (void)posix::wait_ready(fd, true, 100);
        }
        return fd;
    });
}

} // namespace console
