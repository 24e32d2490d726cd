/*
 * Writes the search's outcome to the console, one whole line per call, choosing the wording by
 * whether the index is 0.
 */
#include "result.hpp"

#include "console.hpp"

#include <string>

namespace core {

using namespace console;

void write_result_heading() { write_line(" Hasil Pencarian dengan SEQUENTIAL SEARCH :"); }

void write_result(std::int32_t idx) {
    write_line(idx == 0 ? std::string("    :: Data tidak ditemukan.")
                        : "    :: Data ditemukan pada indeks ke-" + std::to_string(idx));
}

} // namespace core
