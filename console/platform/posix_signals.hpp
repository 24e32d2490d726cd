// The signal handlers of a POSIX terminal, which hand the terminal back on
// every signal that ends or stops the program and take it again on
// continuing. Used only by the POSIX layer.
#pragma once

#include <array>
#include <csignal>
#include <initializer_list>

namespace console::posix {

// The stop signals that the terminal sends where the program reads or sets
// it from the background; caught (SIGTSTP is held instead: stop_if_asked).
inline constexpr std::array<int, 2> stop_signals = {SIGTTIN, SIGTTOU};

// The handlers, and SIGTSTP held (see stop_if_asked).
void install_signal_handlers();

// A set of just these signals.
sigset_t signal_set(std::initializer_list<int> signals);

} // namespace console::posix
