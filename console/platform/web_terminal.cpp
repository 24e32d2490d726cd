// The console of a web page. The program runs as a WASI module on the
// page, and the terminal on the page (xterm.js) is its console: the page
// provides the imports below (web/src/program.js). A read that has to wait
// for a key suspends the module until the page has one (binaryen's
// asyncify; the page names page.terminal_read as the one import that
// waits), so the program reads its keys as it does on a terminal.
//
// The bytes the screen writes reach the page's terminal unchanged, the
// same bytes as on a POSIX terminal; standard output and standard error
// (WASI descriptors 1 and 2) reach it too, as they do on a terminal.
#include "platform.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

#if defined(__wasm__)
#define PAGE_IMPORT(name) __attribute__((import_module("page"), import_name(name)))
#define PAGE_EXPORT(name) __attribute__((export_name(name)))
#else
#define PAGE_IMPORT(name)
#define PAGE_EXPORT(name)
#endif

extern "C" {
PAGE_IMPORT("terminal_columns") std::int32_t page_terminal_columns();
PAGE_IMPORT("terminal_rows") std::int32_t page_terminal_rows();
PAGE_IMPORT("terminal_write") void page_terminal_write(const char* bytes, std::size_t size);
// A byte (0-255), or one of the answers below. A negative timeout waits
// for as long as it takes.
PAGE_IMPORT("terminal_read") std::int32_t page_terminal_read(std::int32_t timeout_ms);
}

namespace console {
namespace {

constexpr std::int32_t read_timed_out = -1;
constexpr std::int32_t read_interrupted = -2; // Ctrl+C

// Where the page keeps the program's call stack while a read waits.
alignas(16) std::array<std::uint8_t, 16384> unwind_area{};

// As on a terminal, where Ctrl+C sends the interrupt signal: its handler
// hands the terminal back (SGR 0 and the terminal's own cursor colour) and
// the process ends by the signal. The page has no signals; the run ends
// with the status a shell reports for that, 128 + 2. Ctrl+C comes only to
// a read, never in the middle of a sequence, so no CAN goes before them
// (as on a POSIX terminal where no output was cut short).
[[noreturn]] void end_by_interrupt() {
    page_terminal_write(sequences::colours_and_cursor_reset.data(), sequences::colours_and_cursor_reset.size());
    std::_Exit(130);
}

// As on a POSIX terminal, the first bytes go out after the black cursor,
// and the hand-back gives the terminal its own cursor colour again.
class WebTerminal final : public Terminal {
public:
    void write(std::string_view bytes) override {
        sequences::write_after_take(!std::exchange(cursor_colour_set_, true), sequences::cursor_colour_black, bytes,
                                    [](std::string_view out) { page_terminal_write(out.data(), out.size()); });
    }

    [[nodiscard]] std::string_view colours_reset() const override { return sequences::colours_and_cursor_reset; }

    Input read(int timeout_ms) override {
        const std::int32_t got = page_terminal_read(timeout_ms);
        if (got >= 0 && got <= 0xFF) {
            return {ReadStatus::Byte, static_cast<std::uint8_t>(got)};
        }
        if (got == read_interrupted) {
            end_by_interrupt();
        }
        return {got == read_timed_out ? ReadStatus::Timeout : ReadStatus::End, 0};
    }

private:
    bool cursor_colour_set_ = false;
};

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

namespace platform {

// The size is the page's choice, made before the run (at least 80 x 25).
Terminal* open_console(OpenError& error, Size& size) {
    size = {page_terminal_columns(), page_terminal_rows()};
    if (size.width <= 0 || size.height <= 0) {
        error = OpenError::NoScreenInfo;
        return nullptr;
    }
    static WebTerminal terminal;
    return &terminal;
}

// The page's terminal has no modes to hand back.
void restore_console() {}

void write_standard_output(std::string_view bytes) { write_all(STDOUT_FILENO, bytes); }

void write_standard_error(std::string_view bytes) { write_all(STDERR_FILENO, bytes); }

} // namespace platform
} // namespace console

extern "C" {
PAGE_EXPORT("unwind_area") std::uint8_t* unwind_area_start() { return console::unwind_area.data(); }
PAGE_EXPORT("unwind_area_size") std::size_t unwind_area_size() { return console::unwind_area.size(); }
}
