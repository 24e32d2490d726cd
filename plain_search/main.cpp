/*
 * Passes the search routine to the console's runner, whose result becomes the exit status.
 */
#include "console.hpp"
#include "plain_search.hpp"

int main() { return console::run_program(plain_search); }
