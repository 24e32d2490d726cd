/*
 * Asks for a count, fills D with that many generated numbers, shows them as a table and asks for
 * the value to find.
 */
#include "opening.hpp"

#include "console.hpp"
#include "generator.hpp"
#include "table.hpp"

namespace core {

using namespace console;

std::int32_t n = 0;
DataArray D;
std::int32_t DC = 0;

namespace {
Generator generator;
}

void open_screen() {
    set_background(7);
    set_foreground(0);
    clear_screen();
    end_line();
    end_line();
    end_line();
}

void read_data_count() {
    write_text(" Jumlah data : ");
    n = read_number_line();
    // D ends at index MaxData, so an answer of 20 becomes 12. Zero or a negative number passes,
    // and the loops from 1 to n then do nothing.
    if (n > MaxData) {
        n = MaxData;
    }
}

void fill_data() {
    for (std::int32_t k = 1; k <= n; ++k) {
        D[k] = generator.draw(99);
    }
}

void read_search_value() {
    write_text(" Data yang akan dicari : ");
    DC = read_number_line();
}

void run_opening() {
    open_screen();
    read_data_count();
    fill_data();
    end_line();
    draw_data_table();
    end_line();
    read_search_value();
    end_line();
}

} // namespace core
