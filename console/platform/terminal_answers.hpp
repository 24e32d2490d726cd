// What a terminal told of itself in answer to the start's questions
// (sequences::terminal_queries), read from the bytes that came from its
// keyboard. Pure: no terminal is needed to test it.
#pragma once

#include <string_view>

namespace console {

// What the terminal told of itself at start.
struct TerminalAnswers {
    bool fenced = false;            // its primary device attributes came
    int type = -1;                  // the first number of its secondary ones
    std::string_view cursor_colour; // as it answered OSC 12, in the bytes read
};

// A colour as terminals answer it ("rgb:cccc/cccc/cccc", "#rrggbb"), fit
// to be sent back as it is.
bool plain_colour(std::string_view colour);

// The answers found anywhere in the bytes, among keys typed ahead.
TerminalAnswers find_answers(std::string_view bytes);

} // namespace console
