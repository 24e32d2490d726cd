// When the resizes of a window make a repaint due. A drag sends hundreds
// a second, and on a terminal that reads slowly (a slow link) a repaint
// of the whole view per output call would take longer than the drag: the
// screen is painted again once the window has kept its size for a short
// while, and at least now and then while a storm goes on without a pause,
// so that its view cannot stay wrong for long. Pure: the times are given,
// in milliseconds on any clock that goes only forward.
#pragma once

#include <algorithm>
#include <cstdint>

namespace console {

class ResizeSettling {
public:
    // How long the window keeps its size before it is painted again.
    static constexpr long long quiet_ms = 50;
    // How long the first resize not yet painted waits at most: longer than
    // a drag (a second or two), so that a drag is painted once, at its end.
    static constexpr long long longest_ms = 2000;

    // A resize came at the time (a resize noted twice counts once).
    constexpr void resized(long long at) {
        if (!pending_) {
            pending_ = true;
            first_ = at;
            last_ = at;
        }
        last_ = std::max(last_, at);
    }

    // The screen was painted at the size the window has now.
    constexpr void painted() { pending_ = false; }

    // A resize is waiting for its repaint.
    [[nodiscard]] constexpr bool pending() const { return pending_; }

    // The repaint is due at the time.
    [[nodiscard]] constexpr bool due(long long now) const { return pending_ && now >= due_at(); }

    // How long from the time until the repaint is due: 0 once it is, -1
    // when no resize waits.
    [[nodiscard]] constexpr long long due_in(long long now) const {
        return pending_ ? std::max(0LL, due_at() - now) : -1;
    }

private:
    [[nodiscard]] constexpr long long due_at() const { return std::min(last_ + quiet_ms, first_ + longest_ms); }

    bool pending_ = false;
    long long first_ = 0;
    long long last_ = 0;
};

// The time of a stamp that holds the low 32 bits of a time at most 2^32
// milliseconds (49 days) before `now`: a signal handler stores it in one
// write, where a whole time may take two.
constexpr std::uint32_t stamp_of(long long time) { return static_cast<std::uint32_t>(time); }
constexpr long long time_of(std::uint32_t stamp, long long now) {
    return now - static_cast<std::uint32_t>(stamp_of(now) - stamp);
}

} // namespace console
