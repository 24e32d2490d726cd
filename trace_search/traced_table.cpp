#include "traced_table.hpp"

#include "console.hpp"
#include "opening.hpp"
#include "table.hpp"

using namespace console;
using namespace core;

namespace {

// The line and the tee of code page 437 (U+2500 and U+252C).
constexpr char pointer[] = "\xC4\xC2";

bool holds_searched_value(std::int32_t k) { return D[k] == DC; }

} // namespace

void draw_traced_table(std::int32_t i) {
    draw_border_row();
    draw_value_row(holds_searched_value);
    draw_border_row();
    draw_index_row("         ");
    // The markers are reached by moving along the row, so the columns
    // passed over keep what the screen holds there.
    goto_xy(5 * i + 8, where_y());
    write_line(pointer);
    goto_xy(5 * i + 9, where_y());
    write_line("i");
}
