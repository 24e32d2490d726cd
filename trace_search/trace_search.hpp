// trace_search: the sequential search of plain_search, narrated step by
// step: the initial values, the loop condition before the loop and after
// every iteration, and in every iteration the redrawn table with the
// current position, the comparison and its outcome.
#pragma once

// The program's main routine, run once after start_console.
void trace_search();
