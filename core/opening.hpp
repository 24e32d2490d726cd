// The opening dialogue both programs share, and the data it leaves behind:
// the count n, the data array D and the value DC to search for.
#pragma once

#include <array>
#include <cstdint>

namespace core {

inline constexpr std::int32_t MaxData = 12;

// The number of data items; at most MaxData, and 0 or less for none.
extern std::int32_t n;
// The data array, indexed 1 to MaxData; only D[1] to D[n] are used.
class DataArray {
public:
    std::int32_t& operator[](std::int32_t k) { return items_[static_cast<std::size_t>(k)]; }

private:
    std::array<std::int32_t, MaxData + 1> items_{};
};
extern DataArray D;
// The value to search for.
extern std::int32_t DC;

// Black on light grey, a cleared screen, and the first prompt on row 4.
void open_screen();
void read_data_count();
void fill_data();
void read_search_value();

// open_screen, the count, the data set and its table, and the value to
// search for, followed by one blank row.
void run_opening();

} // namespace core
