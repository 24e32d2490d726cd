// The seam between the console services and the device they drive.
//
// Everything above this interface (placement, escape sequences, key
// decoding, line editing, number reading) is plain code; only the code in
// this folder touches a real device. Each platform has one implementation
// of the functions below: posix_terminal.cpp (with posix_signals.cpp),
// windows_console.cpp (with windows_*.cpp), web_terminal.cpp; a run-time
// error's report has one file of its own for each (*_error_report.cpp).
#pragma once

#include "escape_sequences.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace console {

// A screen's size in cells.
struct Size {
    int width;
    int height;
};

class Terminal {
public:
    // RepaintDue: nothing was read, but the program was stopped and
    // continued, or its window resized, meanwhile (see take_repaint_due());
    // read again afterwards.
    enum class ReadStatus : std::uint8_t { Byte, Timeout, End, RepaintDue };
    struct Input {
        ReadStatus status;
        std::uint8_t byte;
    };

    Terminal() = default;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    virtual ~Terminal() = default;

    // Sends the bytes to the screen; complete when it returns.
    virtual void write(std::string_view bytes) = 0;

    // Next input byte. A negative timeout waits for as long as it takes.
    virtual Input read(int timeout_ms) = 0;

    // True when the terminal is known to fill the cells it erases (or
    // scrolls in) with the current colours, as every Windows console does.
    // No POSIX terminal can be known to: the screen then writes blanks.
    [[nodiscard]] virtual bool erases_in_current_colours() const { return false; }

    // The bytes that give the terminal its own colours back (SGR 0), and
    // whatever else of its own the terminal was given.
    [[nodiscard]] virtual std::string_view colours_reset() const { return sequences::colours_reset; }

    // True once after the program was stopped and has been continued
    // (others have used the terminal meanwhile), or after its window was
    // resized, once for any number of resizes: what it shows must be
    // painted again.
    virtual bool take_repaint_due() { return false; }

    // The size the terminal has now, where it can tell: it may have changed
    // while the program ran or was stopped.
    [[nodiscard]] virtual std::optional<Size> current_size() const { return std::nullopt; }

    // At the end of the run, bytes the program read and never used: a
    // terminal whose next reader is a shell gives them back to it with the
    // rest of what it holds.
    virtual void return_unread(std::string_view /*bytes*/) {}
};

} // namespace console

namespace console::platform {

enum class OpenError { NoConsole, NoScreenInfo };

// Opens the console, reads its size, saves its modes and sets the ones the
// programs need, and arranges for the modes to be restored however the
// program ends. Null on failure, with the reason in `error`.
Terminal* open_console(OpenError& error, Size& size);

// The console's modes back as they were found. Idempotent.
void restore_console();

void write_standard_output(std::string_view bytes);
void write_standard_error(std::string_view bytes);

// For a run-time error's report: the offset in the program file of an
// address in its code, as the tools that name the code at an address take
// it (addr2line; web/resolve-address.mjs for a page's module), and how
// lines of text end on standard output. The return address that the report
// also needs is CONSOLE_RETURN_ADDRESS() (return_address.hpp).
std::uintptr_t code_offset(const void* address);
std::string_view text_line_end();

} // namespace console::platform
