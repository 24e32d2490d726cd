// The hand-back of a POSIX terminal: the state that the signal handlers
// share with the main flow, the terminal's modes, and handing the terminal
// back and taking it again. Used only by the POSIX layer.
#pragma once

#include "escape_sequences.hpp"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <sys/types.h>
#include <termios.h>

namespace console::posix {

// A terminal's mode as the program found it and as it uses it.
struct SavedMode {
    int fd = -1;
    termios found{}; // as the program found it, to be handed back
    termios raw{};   // as the program uses it
};

// Who has the terminal.
enum Hold : std::sig_atomic_t {
    not_yet,  // not taken yet: nothing may be written to it or restored
    ours,     // raw mode and the program's colours are in force
    changing, // a hand-back or a take-back is half done
    lent,     // handed back for a stop, to be taken again on continuing
    returned, // handed back for good: nothing takes it again
};

// Bytes kept where a signal handler reaches them without allocating.
class FixedBytes {
public:
    constexpr explicit FixedBytes(std::string_view bytes) { assign({bytes}); }
    // Parts that would not fit leave the bytes as they were.
    constexpr void assign(std::initializer_list<std::string_view> parts) {
        std::size_t size = 0;
        for (const std::string_view part : parts) {
            size += part.size();
        }
        if (size > data_.size()) {
            return;
        }
        size_ = 0;
        for (const std::string_view part : parts) {
            std::copy(part.begin(), part.end(), data_.begin() + static_cast<std::ptrdiff_t>(size_));
            size_ += part.size();
        }
    }
    [[nodiscard]] std::string_view view() const { return {data_.data(), size_}; }

private:
    std::array<char, 160> data_{};
    std::size_t size_ = 0;
};

// All that the signal handlers touch, in one place (`shared` below), which
// only posix_hand_back.cpp writes: the rest of the layer reads it and asks
// for its changes by the functions below. Who may ask for what:
// - The descriptors, the process and the signal sets are set once by the
//   main flow at start (keep_terminal, keep_signals, keep_stop_watch),
//   before any handler that reads them is in place.
// - The reset bytes are made once at start (use_answers), with every
//   handled signal blocked.
// - Once the handlers are in place, the hold and the saved modes change
//   only with every handled signal blocked: in the main flow
//   (HandlersHeld), or inside a handler, whose mask blocks them all but
//   SIGCONT in the TTIN/TTOU handler, where on_continue only notes the
//   continue (continued_during_stop). The one exception is the first take
//   (take_at_start), which lets in SIGTTIN, SIGTTOU and SIGCONT: their handlers find the hold not_yet and change
//   nothing. So `changing` is seen only by a signal that cannot wait: a
//   crash signal raised by the change itself, whose hand-back gives up.
// - The flags are single stores: `resumed` is set by every take-back and
//   `recoloured` by the main flow, both
//   cleared by the main flow before it paints the screen again
//   (take_repaint_due); `resized` is set by SIGWINCH, after its time
//   (`resized_at`), and cleared by the main flow before it reads that time
//   and keeps it for the repaint (repaint_due); `takes` is counted up by every
//   take-back; `cursor_colour_set` is set by the main
//   flow before the first bytes after a take and cleared by every hand-back
//   and take-back; `continued_during_stop` is set by on_continue while the
//   TTIN/TTOU handler runs and cleared when it ends; `stopping` is set and
//   cleared by the main flow, with every handled signal blocked, around a
//   stop it lets happen (lend_for_stop, take_back_after_lent_stop).
struct SharedWithHandlers {
    // The terminal, where the colours are written (PosixTerminal::open).
    int colour_fd = -1;
    // The terminal opened once more for writing, non-blocking, for the
    // program's own writes: a terminal that is full returns at once (the
    // file the shell shares keeps its mode). -1 where it cannot be opened
    // again.
    int quick_fd = -1;
    // The process, for its own signals: known before any handler runs.
    pid_t own_pid = 0;
    // Every signal that has a handler of ours.
    sigset_t handled{};
    // SIGTSTP is blocked, held pending until the main flow lets it in.
    bool tstp_held = false;
    // Readable while a stop asked for waits (SIGTSTP, held pending), so
    // that the key wait sleeps until a key or a stop: -1 where the system
    // cannot tell, and the wait then looks now and then.
    int stop_asked_fd = -1;

    // A terminal device is saved once even when both the console and
    // standard input lead to it.
    SavedMode console;
    SavedMode keyboard;
    // Made at start for the terminal found (ask_terminal): the cursor's
    // black, and the hand-back from a signal (CAN, SGR 0 and the cursor's
    // own colour; the screen sends the same but CAN at a normal end).
    FixedBytes cursor_black{sequences::cursor_colour_black};
    FixedBytes reset_from_signal{sequences::reset_from_signal};

    volatile std::sig_atomic_t hold = not_yet;
    // Set when the terminal is taken again after a stop.
    volatile std::sig_atomic_t resumed = 0;
    // Counts the take-backs (modulo a small number), so that a write can
    // tell whether one came while it wrote.
    volatile std::sig_atomic_t takes = 0;
    // Set by SIGWINCH: the window has a new size, since the time in
    // resized_at (the low 32 bits of now_ms(), so that it is one store). A
    // drag sends hundreds a second; the main flow paints the screen again
    // once for all that came, once they have settled (ResizeSettling).
    volatile std::sig_atomic_t resized = 0;
    volatile std::sig_atomic_t resized_at = 0;
    // The cursor colour has been set since the terminal was last taken.
    volatile std::sig_atomic_t cursor_colour_set = 0;
    // Set by the main flow when the cursor's colour is to go out after the
    // screen was drawn (GNU screen's answer came late): xterm and others
    // show a cursor's new colour only once its cell is drawn again, so the
    // screen is painted again with it (take_repaint_due).
    volatile std::sig_atomic_t recoloured = 0;
    // Set by a SIGCONT that came while a stop was being handled (see
    // on_stop_signal); cleared when that handler ends.
    volatile std::sig_atomic_t continued_during_stop = 0;
    // Set while the main flow lets a stop that was asked for happen (see
    // stop_if_asked): the terminal is taken back after it, not by SIGCONT.
    volatile std::sig_atomic_t stopping = 0;
    // Set while an output call's bytes are being written: a hand-back
    // then may cut a sequence, and sends CAN before its reset.
    volatile std::sig_atomic_t writing = 0;
    // Set by the main flow once the start's questions have gone out, until
    // the terminal's answers have all come (or their deadline is past,
    // milliseconds on now_ms()'s clock, written before the flag): a
    // Ctrl+C or SIGTERM meanwhile takes them before the hand-back, as the
    // normal end does, so that the shell does not read them as typed.
    volatile long long answers_deadline_ms = 0;
    volatile std::sig_atomic_t answers_owed = 0;
};
// Written only by posix_hand_back.cpp, through the functions below; read
// by the rest of the layer.
extern const SharedWithHandlers& shared;

// What the main flow found at start (PosixTerminal::open): the terminal
// for the colours, the one for its own quick writes, and the modes found.
void keep_terminal(int colour_fd, int quick_fd, const SavedMode& console, const SavedMode& keyboard);

// What install_signal_handlers set up: the process, the handled signals,
// and whether SIGTSTP is held and how a stop asked for shows.
void keep_signals(pid_t own_pid, const sigset_t& handled);
void keep_stop_watch(bool tstp_held, int stop_asked_fd);

// The cursor's black and the hand-back bytes for the terminal as it
// answered (inside GNU screen both go through to the terminal it runs in;
// a cursor colour it gave is set back before OSC 112). Takes the handled
// signals blocked.
void use_answers(int terminal_type, std::string_view cursor_colour);

// The cursor colour is due with these bytes, the first after a take; it
// is noted as sent.
bool take_cursor_colour_due();

// Whether a repaint was due (repaint_due), and no longer.
bool take_repaint_due();

// How long until a repaint for resizes is due: 0 once it is, -1 when no
// resize waits for one. The main flow's, with SIGWINCH blocked where its
// wait is to see a resize that comes after the look.
long long repaint_due_in();

// An output call's bytes are being written (or no longer).
void note_writing(bool writing);

// The notes of the signal handlers: a resize, and a SIGCONT that came
// while the TTIN/TTOU handler ran (set) or that handler's end (cleared).
void note_resized();
// The cursor's colour is due while the screen shows a cursor drawn in the
// old one: the screen is to be painted again, its colour first.
void note_recoloured();
// The answers to the start's questions are owed until the deadline; they
// have all come (or their deadline is past).
void note_answers_owed(long long deadline_ms);
void note_answers_settled();
void note_continued_during_stop(bool continued);

// Around a stop asked for (stop_if_asked), each with the handled signals
// blocked: the terminal handed back and lent, then taken back after it.
void lend_for_stop();
void take_back_after_lent_stop();

// Every handled signal held back while the hold changes in the main flow.
class HandlersHeld {
public:
    explicit HandlersHeld(const sigset_t& held) { ::sigprocmask(SIG_BLOCK, &held, &before_); }
    ~HandlersHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
    HandlersHeld(const HandlersHeld&) = delete;
    HandlersHeld& operator=(const HandlersHeld&) = delete;

private:
    sigset_t before_{};
};

// In the terminal's foreground process group, or on a terminal that is
// not the controlling one (started by setsid, for one), where no job
// control stops the process for using it and a stop is discarded.
bool in_foreground(int fd);

// The screen must be painted again before the program goes on: the
// program was continued, or the window's resizes have settled
// (ResizeSettling). The main flow's.
bool repaint_due();

// The terminal's modes and colours back as they were found, with the reset
// bytes if the terminal takes them in time; the CAN in front of them only
// while an output call is being written, which it may have cut (some
// terminals draw a CAN that ends nothing). The modes are back before the
// hold says so. Async-signal-safe; called with the handled signals blocked.
void hand_back(Hold after, std::string_view reset);

// The terminal taken again on continuing, if it is ours to take and we are
// in the foreground. Also after a stop that could not be caught (SIGSTOP),
// where the shell may have set its own mode. Async-signal-safe; called
// with the handled signals blocked.
void take_back_after_stop();

// Raw mode for the first time. Started in the background, the process
// stops in tcsetattr (SIGTTOU, whose handler finds nothing to hand back)
// until it is brought to the foreground; the mode is read again then, as
// the shell gives the terminal to its job. Nothing is written before.
void take_at_start();

} // namespace console::posix
