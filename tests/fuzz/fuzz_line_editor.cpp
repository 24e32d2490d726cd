// The line editor on screens of any size over any keys: every line it
// returns holds at most 254 characters and its line end, the cursor stays
// on the screen, and nothing typed reaches the terminal as a command.
#include "fuzz_input.hpp"
#include "line_input.hpp"
#include "screen.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzing::FuzzInput input(data, size);
    fuzzing::FuzzTerminal terminal(input);
    console::Screen screen(terminal, {input.width, input.height});
    screen.set_background(7);
    screen.set_foreground(0);
    screen.clear_screen();
    console::LineInput editor(screen, terminal);
    while (editor.edit_line()) {
        const auto line = editor.line();
        if (line.size() < 2 || line.size() > console::LineEditor::max_typed + 2 || !line.ends_with("\r\n")) {
            std::abort();
        }
        if (screen.where_x() < 1 || screen.where_x() > input.width || screen.where_y() < 1 ||
            screen.where_y() > input.height) {
            std::abort();
        }
    }
    return 0;
}
