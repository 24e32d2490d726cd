// Runs trace_search in a pseudo-terminal of 80 x 25, answers 12 and 75,
// and prints the screen as it then stands, one JSON array of cells per
// row ([text, foreground, background], colours as palette indices, -1 for
// the terminal's own), followed by the cursor. render_screen.py turns that
// into a picture.
#include "pty_session.hpp"

#include <cstdio>
#include <string>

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
    if (argc != 2) {
        (void)std::fputs("usage: screen_capture PATH-OF-trace_search\n", stderr);
        return 2;
    }
    testing_support::PtySession session(argv[1]);
    const auto& screen = session.screen();
    if (!session.wait_for_text(" Jumlah data : ")) {
        return 1;
    }
    session.type("12\r");
    if (!session.wait_for_text(" Data yang akan dicari : ")) {
        return 1;
    }
    session.type("75\r");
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
