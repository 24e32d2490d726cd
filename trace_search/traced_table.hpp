// The data table as the traced search redraws it in every iteration: the
// cells that hold DC highlighted, and the current position marked below
// its index.
#pragma once

#include <cstdint>

// Six rows: border, values, border, indices without a label, a pointer
// (a line and a tee below the last digit of index i) and the letter i
// below the tee. Leaves the cursor at the start of the next row.
void draw_traced_table(std::int32_t i);
