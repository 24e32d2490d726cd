#include "terminal_answers.hpp"

#include "escape_sequences.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <system_error>

namespace console {

bool plain_colour(std::string_view colour) {
    return !colour.empty() && colour.size() <= 48 && std::all_of(colour.begin(), colour.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' || c == '/' ||
               c == '#' || c == '.';
    });
}

TerminalAnswers find_answers(std::string_view bytes) {
    TerminalAnswers found;
    for (std::size_t at = bytes.find('\x1b'); at != std::string_view::npos; at = bytes.find('\x1b', at + 1)) {
        const std::string_view rest = bytes.substr(at);
        if (rest.starts_with("\x1b[?") || rest.starts_with("\x1b[>")) {
            const std::size_t end = rest.find_first_not_of("0123456789;", 3);
            if (end == std::string_view::npos || rest[end] != 'c') {
                continue;
            }
            if (rest[2] == '?') {
                found.fenced = true;
            } else {
                int type = 0;
                const auto [next, error] = std::from_chars(rest.data() + 3, rest.data() + end, type);
                found.type = error == std::errc{} ? type : -1;
            }
        } else if (rest.starts_with(sequences::cursor_colour_start)) {
            const std::size_t end = rest.find_first_of("\x07\x1b", sequences::cursor_colour_start.size());
            const std::string_view colour =
                rest.substr(sequences::cursor_colour_start.size(), end - sequences::cursor_colour_start.size());
            if (end != std::string_view::npos && plain_colour(colour)) {
                found.cursor_colour = colour;
            }
        }
    }
    return found;
}

} // namespace console
