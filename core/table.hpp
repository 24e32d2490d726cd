// The boxed data table. Each item takes a cell five columns wide: for item
// k the last digit of its value and of its index stand in column 5k+9, and
// the cell's right-hand border in column 5k+11.
#pragma once

#include <cstdint>
#include <string_view>

namespace core {

// "          +" and "----+" for every item.
void draw_border_row();

// "      D = |", then for every item k: one blank more when D[k] has one
// digit (so that digits line up), then blank, value, blank and '|'. With
// `highlighted`, the blank, value and blank of every item it picks are
// shown in dark grey on black; everything else is in the normal colours.
void draw_value_row(bool (*highlighted)(std::int32_t k) = nullptr);

// The label, then the index of every item right-aligned in its cell.
void draw_index_row(std::string_view label);

// The four rows of the plain table.
void draw_data_table();

} // namespace core
