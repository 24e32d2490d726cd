// The wait for a key of the POSIX terminal, woken by a key, a stop asked
// for, a continue or a resize. Used only by the POSIX layer.
#pragma once

namespace console::posix {

// How often a wait for a key looks for a stop asked for, where the
// system cannot wake it for one (stop_asked_fd).
inline constexpr int stop_check_ms = 50;

// Waits for a key. SIGCONT and SIGWINCH are held from the first look at
// the flags until the wait lets them in, so that a continue or a resize
// that came before the wait, or during it, is seen and not slept through;
// a resize wakes it again when its repaint falls due (Signalled).
// StopCheck: the wait ended early to look again, and may be waited again.
enum class KeyWait { Ready, Timeout, Signalled, Failed, StopCheck };
KeyWait wait_for_key(int timeout_ms);

} // namespace console::posix
