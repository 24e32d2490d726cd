/*
 * Runs the traced search through console::run_program, whose return value becomes the exit status.
 */
#include "console.hpp"
#include "trace_search.hpp"

int main() { return console::run_program(trace_search); }
