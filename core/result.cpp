#include "result.hpp"

#include "console.hpp"

namespace core {

using namespace console;

void write_result_heading() {
    write_text(" Hasil Pencarian dengan SEQUENTIAL SEARCH :");
    end_line();
}

void write_result(std::int32_t idx) {
    if (idx == 0) {
        write_text("    :: Data tidak ditemukan.");
    } else {
        write_text("    :: Data ditemukan pada indeks ke-");
        write_number(idx);
    }
    end_line();
}

} // namespace core
