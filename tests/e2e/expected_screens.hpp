// What the programs must show, as the end-to-end tests of every build
// (Linux, and Windows under wine) expect it.
#pragma once

#include "built_paths.hpp"
#include "vterm_screen.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// The fixed data set, as every run draws it.
inline const std::vector<int> data_set = {70, 50, 6, 77, 37, 12, 94, 75, 81, 58, 75, 47};

// The rows of the table for the first `count` items, built from the
// column rule: the last digit of value and index k in column 5k+9, the
// border of cell k in column 5k+11.
struct TableRows {
    std::string border;
    std::string values;
    std::string indices; // the label's nine columns left blank

    [[nodiscard]] std::string index_row(std::string_view label) const {
        std::string row = indices;
        row.replace(0, label.size(), label);
        row.erase(row.find_last_not_of(' ') + 1);
        return row;
    }
};
inline TableRows table_rows(int count) {
    const std::size_t width = 11 + 5 * static_cast<std::size_t>(std::max(count, 0));
    TableRows rows{std::string(width, ' '), std::string(width, ' '), std::string(width, ' ')};
    rows.border.replace(0, 11, "          +");
    rows.values.replace(0, 11, "      D = |");
    auto place_right = [](std::string& row, std::size_t last_col, const std::string& text) {
        row.replace(last_col - text.size(), text.size(), text);
    };
    for (int k = 1; k <= count; ++k) {
        const auto col = 5 * static_cast<std::size_t>(k) + 9;
        rows.border.replace(col - 3, 5, "----+");
        place_right(rows.values, col, std::to_string(data_set[static_cast<std::size_t>(k - 1)]));
        rows.values[col + 1] = '|';
        place_right(rows.indices, col, std::to_string(k));
    }
    return rows;
}

// The columns shown dark grey on black in a value row: for every item
// equal to the searched value, its blank, value and blank.
inline std::set<int> highlighted_columns(int count, int value) {
    std::set<int> cols;
    for (int k = 1; k <= count; ++k) {
        const int v = data_set[static_cast<std::size_t>(k - 1)];
        if (v == value) {
            const int last_digit = 5 * k + 9;
            const int digits = v < 10 ? 1 : 2;
            for (int col = last_digit - digits; col <= last_digit + 1; ++col) {
                cols.insert(col);
            }
        }
    }
    return cols;
}

// The rows a whole run shows, from a file of the expected screens.
inline std::vector<std::string> expected_rows(const std::string& name) {
    std::ifstream in(std::string(built_paths::expected_dir) + "/" + name);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) {
        rows.push_back(line);
    }
    return rows;
}

// The result row stands complete above the cursor, which waits in
// column 1 of the next row for the closing Enter.
inline bool result_complete(const testing_support::VtermScreen& screen) {
    const auto at = screen.cursor();
    return at.col == 1 && at.row > 1 && screen.row(at.row - 1).rfind("    :: Data", 0) == 0;
}

} // namespace e2e
