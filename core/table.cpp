#include "table.hpp"

#include "console.hpp"
#include "opening.hpp"

#include <string>

// Each row is put together first, so that the screen gets one write per run
// of text in one colour rather than one per piece: a row in one go, a row
// of values with a highlighted cell as the text before the cell, the cell
// in its own colours, and the rest of the row.
namespace core {

using namespace console;

void draw_border_row() {
    std::string row = "          +";
    for (std::int32_t k = 1; k <= n; ++k) {
        row += "----+";
    }
    write_line(row);
}

void draw_value_row(bool (*highlighted)(std::int32_t k)) {
    std::string run = "      D = |"; // text in the normal colours, not yet written
    for (std::int32_t k = 1; k <= n; ++k) {
        if (D[k] < 10) {
            run += ' ';
        }
        // Appended piece by piece rather than as " " + std::to_string(D[k]) + " ":
        // GCC 12 at -O3 reports a false -Wrestrict inside the inlined
        // concatenation (GCC bug 105329), an error in our presets.
        std::string cell = " ";
        cell += std::to_string(D[k]);
        cell += ' ';
        if (highlighted != nullptr && highlighted(k)) {
            write_text(run);
            set_background(0);
            set_foreground(8);
            write_text(cell);
            set_background(7);
            set_foreground(0);
            run.assign(1, '|');
        } else {
            run += cell;
            run += '|';
        }
    }
    write_line(run);
}

void draw_index_row(std::string_view label) {
    std::string row(label);
    for (std::int32_t k = 1; k <= n; ++k) {
        if (k < 10) {
            row += ' ';
        }
        row += "   " + std::to_string(k);
    }
    write_line(row);
}

void draw_data_table() {
    draw_border_row();
    draw_value_row();
    draw_border_row();
    draw_index_row(" indeks =");
}

} // namespace core
