// What the end-to-end tests of both programs share: running a program in a
// pseudo-terminal, answering its prompts, and checking the screen the way
// a student would see it.
#pragma once

#include "pty_session.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

using testing_support::Ending;
using testing_support::PtySession;
using testing_support::RunOptions;
using testing_support::VtermScreen;

inline const std::string plain_search_path = PLAIN_SEARCH_PATH;
inline const std::string trace_search_path = TRACE_SEARCH_PATH;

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

// The rows a whole run shows, from a file of the expected screens.
inline std::vector<std::string> expected_rows(const std::string& name) {
    std::ifstream in(std::string(EXPECTED_DIR) + "/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) {
        rows.push_back(line);
    }
    return rows;
}

inline RunOptions piped(std::string input) {
    RunOptions options;
    options.piped_input = std::move(input);
    return options;
}
inline RunOptions stdout_to_file() {
    RunOptions options;
    options.stdout_to_file = true;
    return options;
}

class ProgramTest : public ::testing::Test {
protected:
    PtySession& start(const std::string& program, const RunOptions& options = {}) {
        session_ = std::make_unique<PtySession>(program, options);
        return *session_;
    }
    PtySession& session() { return *session_; }
    VtermScreen& screen() { return session_->screen(); }

    // Types the answer and Enter, then waits for what must follow it.
    void answer(std::string_view text, std::string_view then_shown) {
        session_->type(std::string(text) + "\r");
        ASSERT_TRUE(session_->wait_for_text(then_shown)) << "waiting for \"" << then_shown << "\"\n" << screen().text();
    }

    // Types the value to search for and Enter, then waits until the
    // result stands complete above the cursor and the program waits for Enter.
    void answer_search_value(std::string_view value) {
        session_->type(std::string(value) + "\r");
        ASSERT_TRUE(session_->wait_until([&] {
            const auto at = screen().cursor();
            return at.col == 1 && at.row > 1 && screen().row(at.row - 1).rfind("    :: Data", 0) == 0;
        })) << "waiting for the result\n"
            << screen().text();
    }

    // The opening dialogue up to the prompt for the value.
    void open_with_count(std::string_view count) {
        ASSERT_TRUE(session_->wait_for_text(" Jumlah data : ")) << screen().text();
        answer(count, " Data yang akan dicari : ");
    }

    Ending finish() {
        const auto ending = session_->wait_exit();
        EXPECT_TRUE(ending.has_value()) << "the program did not end\n" << screen().text();
        return ending.value_or(Ending{});
    }

    // The rows shown so far, with those scrolled off first.
    std::vector<std::string> transcript() {
        std::vector<std::string> rows = screen().scrollback();
        for (int row = 1; row < screen().cursor().row; ++row) {
            rows.push_back(screen().row(row));
        }
        return rows;
    }

    // Every cell on the rows black on light grey.
    void expect_normal_colours(int first_row, int last_row) {
        for (int row = first_row; row <= last_row; ++row) {
            for (int col = 1; col <= screen().cols(); ++col) {
                const auto cell = screen().cell(col, row);
                ASSERT_EQ(cell.bg, 7) << "background at " << col << "," << row;
                if (cell.text != " ") {
                    ASSERT_EQ(cell.fg, 0) << "foreground at " << col << "," << row;
                }
            }
        }
    }

    // The terminal is back in the mode it was found in, and what is
    // written next shows in the terminal's own colours.
    void expect_terminal_handed_back() {
        EXPECT_TRUE(testing_support::same_mode(session_->terminal_mode(), testing_support::cooked_mode()));
        const auto at = screen().cursor();
        screen().feed("X");
        const auto cell = screen().cell(at.col, at.row);
        EXPECT_EQ(cell.text, "X");
        EXPECT_EQ(cell.fg, -1);
        EXPECT_EQ(cell.bg, -1);
    }

private:
    std::unique_ptr<PtySession> session_;
};

} // namespace e2e
