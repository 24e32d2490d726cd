// The hand-back of the console on every way out of the program.
#include "windows_state.hpp"

#include "escape_sequences.hpp"

#include <csignal>
#include <cstdlib>
#include <exception>

namespace console {
namespace windows {

namespace {

std::terminate_handler earlier_terminate_handler = nullptr;

// How long the hand-back waits for an output call to end: one that does
// not end (a console whose output is held) must not keep Ctrl+C from
// ending the program.
constexpr DWORD hand_back_patience_ms = 2000;

} // namespace

} // namespace windows

using namespace windows;

// Safe to call from any thread, from the console's control handler and the
// abort signal, and more than once: only the first call does anything.
void hand_back_for_good(bool colours) {
    if (handed_back != 0) {
        return; // done already, perhaps by a thread that has been ended since
    }
    const OutputTurn turn(hand_back_patience_ms);
    if (InterlockedExchange(&handed_back, 1) != 0) {
        return;
    }
    if (colours && !through_cells) {
        // CAN ends a sequence cut short, then SGR 0 (and the cursor's own
        // colour). SGR 0 gives a Windows console its default colours, not
        // the ones it had: those follow.
        write_console_text(reset_from_signal_text());
    }
    api->set_attribute(out_handle, saved_attribute);
    api->set_mode(out_handle, saved_out_mode);
    if (keyboard) {
        api->set_mode(in_handle, saved_in_mode);
    }
}

namespace {

// Ctrl+C and Ctrl+Break: the console handed back, then the program ends as
// the console's default handling would end it. Closing the window, logging
// off and shutting down: handed back, and the next handler (the default
// one) ends the program.
BOOL WINAPI on_control_event(DWORD event) {
    hand_back_for_good(true);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    }
    return FALSE;
}

// A crash (access violation and the like): handed back, then the system
// ends the program as it would have.
LONG WINAPI on_crash(EXCEPTION_POINTERS* /*exception*/) {
    hand_back_for_good(true);
    return EXCEPTION_CONTINUE_SEARCH;
}

// std::abort(), and the C runtime's own aborts: when the handler returns,
// abort() ends the program with status 3.
void on_abort(int /*signal*/) { hand_back_for_good(true); }

// An exception that nothing caught: handed back (so that the name of the
// exception shows in the console's own colours), then the handler that was
// there before, which writes that name and aborts.
[[noreturn]] void on_terminate() {
    hand_back_for_good(true);
    if (earlier_terminate_handler != nullptr) {
        earlier_terminate_handler();
    }
    std::abort();
}

// std::exit() from anywhere before the end of the run.
void on_exit_call() { hand_back_for_good(true); }

} // namespace

namespace windows {

bool install_way_out_handlers() {
    static bool installed = false;
    if (!installed) {
        installed = true;
        SetUnhandledExceptionFilter(on_crash);
        (void)std::signal(SIGABRT, on_abort);
        earlier_terminate_handler = std::set_terminate(on_terminate);
        (void)std::atexit(on_exit_call);
    }
    // At every start, as the console functions in use may differ (tests);
    // added twice, it hands back once.
    return api->add_control_handler(on_control_event);
}

} // namespace windows
} // namespace console
