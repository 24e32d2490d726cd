#include "traced_table.hpp"

#include "console.hpp"
#include "data_set.hpp"
#include "table.hpp"

using namespace console;
using namespace core;

namespace {

constexpr std::uint8_t horizontal_line = 0xC4; // U+2500 in code page 437
constexpr std::uint8_t down_tee = 0xC2;        // U+252C

// A cell equal to DC shows blank, value, blank in dark grey on black; the
// border after it is always in the normal colours.
void write_traced_cell(std::int32_t k) {
    if (D[k] == DC) {
        set_background(0);
        set_foreground(8);
    }
    write_char(' ');
    write_number(D[k]);
    write_char(' ');
    set_background(7);
    set_foreground(0);
    write_char('|');
}

} // namespace

void draw_traced_table(std::int32_t i) {
    draw_border_row();
    draw_value_row(write_traced_cell);
    draw_border_row();
    draw_index_row("         ");
    // The markers are reached by moving along the row, so the columns
    // passed over keep what the screen holds there.
    goto_xy(5 * i + 8, where_y());
    write_char(horizontal_line);
    write_char(down_tee);
    end_line();
    goto_xy(5 * i + 9, where_y());
    write_char('i');
    end_line();
}

