// The console services as the programs use them: free operations on the
// one console of the run, set up by start_console().
#pragma once

#include "platform/platform.hpp"
#include "screen.hpp"

#include <cstdint>
#include <string_view>

namespace console {

// Colours: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown,
// 7 light grey, 8 dark grey, 9..14 the bright forms of 1..6, 15 white.
void set_background(int colour);
void set_foreground(int colour);

void clear_screen();
void goto_xy(int x, int y);
int where_y();

void write_text(std::string_view text);
void end_line();
// The text and a line end, in one output call.
void write_line(std::string_view text);

bool edit_line();
std::int32_t read_number_line();
void wait_for_enter();

// Writes the run-time error lines to standard output and ends the program
// with the code as its exit status. `at` is the code address to report.
[[noreturn]] void run_time_error(int code, const void* at);

// The address in the calling function just after this call.
[[gnu::noinline]] const void* code_address();

// Opens the terminal and routes all output and keys through it; on failure
// writes the reason to standard error and ends with exit status 1.
void start_console();

// The whole life of a program: start_console, the program's main routine,
// then the terminal handed back. Returns the exit status for main.
int run_program(void (*main_routine)());

// Routes the console services through the given terminal instead of the
// process's own, for tests that drive them without a terminal.
void attach_console(Terminal& terminal, Size size);

// How many output calls the console has had, for measurements.
std::uint64_t output_calls();

} // namespace console
