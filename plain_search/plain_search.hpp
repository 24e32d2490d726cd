// plain_search: asks for a count and a value, and reports where a
// sequential search over the fixed data set finds the value.
#pragma once

// The program's main routine, run once after start_console.
void plain_search();
