#include "table.hpp"

#include "console.hpp"
#include "data_set.hpp"

namespace core {

using namespace console;

void draw_border_row() {
    write_text("          +");
    for (std::int32_t k = 1; k <= n; ++k) {
        write_text("----+");
    }
    end_line();
}

void draw_value_row(void (*write_cell)(std::int32_t k)) {
    write_text("      D = |");
    for (std::int32_t k = 1; k <= n; ++k) {
        if (D[k] < 10) {
            write_char(' ');
        }
        write_cell(k);
    }
    end_line();
}

void draw_index_row(std::string_view label) {
    write_text(label);
    for (std::int32_t k = 1; k <= n; ++k) {
        if (k < 10) {
            write_char(' ');
        }
        write_text("   ");
        write_number(k);
    }
    end_line();
}

void draw_data_table() {
    draw_border_row();
    draw_value_row([](std::int32_t k) {
        write_char(' ');
        write_number(D[k]);
        write_text(" |");
    });
    draw_border_row();
    draw_index_row(" indeks =");
}

} // namespace core
