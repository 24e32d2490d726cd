#include "console.hpp"

#include "line_input.hpp"
#include "platform/platform.hpp"
#include "platform/return_address.hpp"
#include "run_time_error.hpp"

#include <cstdlib>
#include <optional>
#include <string>

namespace console {
namespace {

struct Console {
    Console(Terminal& terminal, Size size) : screen(terminal, size), input(screen, terminal) {}
    Screen screen;
    LineInput input;
};

std::optional<Console> the_console;
const void* main_return_address = nullptr;

Console& active() {
    if (!the_console) {
        // Only reached by a program that forgot start_console.
        platform::write_standard_error("console used before start_console\n");
        std::abort();
    }
    return *the_console;
}

void fail_start(std::string_view message) {
    std::string line(message);
    line += "\r\n";
    platform::write_standard_error(line);
    std::_Exit(1);
}

// The terminal's own mode and colours back, as they were found.
void release_console() {
    if (the_console) {
        the_console->screen.release_colours();
        the_console->input.return_unread();
    }
    platform::restore_console();
}

// The main routine's frame: where it returns is the point reported as the
// return into the start-up code.
[[gnu::noinline]] void call_main_routine(void (*main_routine)()) {
    main_return_address = CONSOLE_RETURN_ADDRESS();
    main_routine();
}

} // namespace

void attach_console(Terminal& terminal, Size size) { the_console.emplace(terminal, size); }

std::uint64_t output_calls() { return active().screen.output_calls(); }

void start_console() {
    platform::OpenError error{};
    Size size{};
    Terminal* terminal = platform::open_console(error, size);
    if (terminal == nullptr) {
        fail_start(error == platform::OpenError::NoConsole ? "No way to get the console handle"
                                                           : "No way to get console screen buffer info");
    }
    attach_console(*terminal, size);
}

int run_program(void (*main_routine)()) {
    start_console();
    call_main_routine(main_routine);
    release_console();
    return 0;
}

void set_background(int colour) { active().screen.set_background(colour); }
void set_foreground(int colour) { active().screen.set_foreground(colour); }
void clear_screen() { active().screen.clear_screen(); }
void goto_xy(int x, int y) { active().screen.goto_xy(x, y); }
int where_y() { return active().screen.where_y(); }
void write_text(std::string_view text) { active().screen.write_text(text); }
void end_line() { active().screen.end_line(); }
void write_line(std::string_view text) { active().screen.write_line(text); }
bool edit_line() { return active().input.edit_line(); }
void wait_for_enter() { active().input.wait_for_enter(); }

std::int32_t read_number_line() {
    const std::optional<std::int32_t> value = active().input.read_number();
    if (!value) {
        run_time_error(106, code_address());
    }
    return *value;
}

const void* code_address() { return CONSOLE_RETURN_ADDRESS(); }

void run_time_error(int code, const void* at) {
    release_console();
    // A closed standard output loses the lines; the exit status still tells.
    // Before the main routine runs, the error's own address stands for the
    // return into the start-up code.
    const void* returned_to = main_return_address != nullptr ? main_return_address : at;
    platform::write_standard_output(run_time_error_lines(
        code, platform::code_offset(at), platform::code_offset(returned_to), platform::text_line_end()));
    std::_Exit(code);
}

} // namespace console
