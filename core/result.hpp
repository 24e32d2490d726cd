// The result lines both programs end with.
#pragma once

#include <cstdint>

namespace core {

// " Hasil Pencarian dengan SEQUENTIAL SEARCH :" and its line end.
void write_result_heading();

// Where the value was found, or that it was not (idx 0), and a line end.
void write_result(std::int32_t idx);

} // namespace core
