// Runs plain_search or trace_search in a pseudo-terminal of 80 columns and
// the given number of rows, answers the count and the value, and prints the
// screen as it stands when the result is shown: one JSON array of cells per
// row ([text, foreground, background], colours as palette indices, -1 for
// the terminal's own), followed by the cursor. render_screen.py turns that
// into pictures. A terminal tall enough for the whole trace keeps every
// step of it on the screen at once.
#include "pty_session.hpp"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        (void)std::fputs("usage: screen_capture PROGRAM ROWS COUNT VALUE\n", stderr);
        return 2;
    }
    testing_support::RunOptions options;
    const std::string_view rows(argv[2]);
    const auto [end, error] = std::from_chars(rows.data(), rows.data() + rows.size(), options.rows);
    if (error != std::errc{} || end != rows.data() + rows.size() || options.rows < 25) {
        (void)std::fputs("screen_capture: ROWS must be 25 or more\n", stderr);
        return 2;
    }
    testing_support::PtySession session(argv[1], options);
    const auto& screen = session.screen();
    if (!session.wait_for_text(" Jumlah data : ")) {
        return 1;
    }
    session.type(std::string(argv[3]) + "\r");
    if (!session.wait_for_text(" Data yang akan dicari : ")) {
        return 1;
    }
    session.type(std::string(argv[4]) + "\r");
    if (!session.wait_until([&] {
            return screen.cursor().col == 1 && screen.row(screen.cursor().row - 1).rfind("    :: Data", 0) == 0;
        })) {
        return 1;
    }
    for (int row = 1; row <= screen.rows(); ++row) {
        std::string line = "[";
        for (int col = 1; col <= screen.cols(); ++col) {
            const auto cell = screen.cell(col, row);
            if (col > 1) {
                line += ',';
            }
            line += '[';
            line += json_string(cell.text);
            line += ',';
            line += std::to_string(cell.fg);
            line += ',';
            line += std::to_string(cell.bg);
            line += ']';
        }
        std::printf("%s]\n", line.c_str());
    }
    std::printf("{\"cursor\": [%d, %d]}\n", screen.cursor().col, screen.cursor().row);
    session.type("\r");
    return session.wait_exit().has_value() ? 0 : 1;
}
