// Escape sequences carried out on a console that has no escape sequences of
// its own, only cells: the Windows console without virtual-terminal
// processing. The interpreter knows the few sequences that the screen
// writes (cursor moves, colours, erasing, CR, LF, BS, UTF-8 text), and the
// column (CHA) that the check of a console's own sequences sends, for the
// tests' model of such a console. It behaves as a terminal would for
// them, deferred wrap included; the cells are written through the
// CellConsole interface, so that the translation is plain code that tests
// can drive on any platform.
#pragma once

#include "platform.hpp"
#include "utf8_decoder.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// A cell of the console's window, counted from 0 at its top left.
struct GridPoint {
    int x;
    int y;
    friend bool operator==(const GridPoint&, const GridPoint&) = default;
};

// Attributes are the console's own: foreground in bits 0-3, background in
// bits 4-7 (bit 7 the bright background).
class CellConsole {
public:
    CellConsole() = default;
    CellConsole(const CellConsole&) = delete;
    CellConsole& operator=(const CellConsole&) = delete;
    virtual ~CellConsole() = default;

    // The characters into the cells from `at` on, all on that row.
    virtual void write_cells(GridPoint at, std::u16string_view text, std::uint16_t attribute) = 0;
    // Blanks into `count` cells from `at` on, all on that row.
    virtual void fill_cells(GridPoint at, int count, std::uint16_t attribute) = 0;
    // The window's rows one up: the top one goes to the scrollback, the
    // bottom one is blank in the attribute. The console may do that by
    // moving its window down its buffer, while its cursor stays in the
    // buffer's cell: after a scroll the cursor is set again.
    virtual void scroll_up(std::uint16_t attribute) = 0;
    virtual void set_cursor(GridPoint at) = 0;
    // The attribute for text that others write to the console.
    virtual void set_attribute(std::uint16_t attribute) = 0;
};

class SequenceInterpreter {
public:
    // `found` is the console's attribute at the start, which SGR 0 and the
    // default colours give back.
    SequenceInterpreter(CellConsole& console, Size size, std::uint16_t found);

    // Carries out the bytes, then puts the console's cursor where they left it.
    void write(std::string_view bytes);

private:
    void byte(std::uint8_t b);
    void control(std::uint8_t b);
    void sequence(char final_byte);
    void select_graphic_rendition();
    void put(char16_t c);
    void line_feed();
    void erase_in_display(int how);
    void erase_in_line(int how);
    void move_to(int x, int y);
    [[nodiscard]] int parameter(std::size_t k, int fallback) const;
    void flush_text();

    CellConsole& console_;
    Size size_;
    std::uint16_t found_;
    std::uint16_t attribute_;
    std::uint16_t console_attribute_;
    GridPoint cursor_{0, 0};
    GridPoint console_cursor_{-1, -1};
    bool pending_wrap_ = false;

    enum class State : std::uint8_t { Ground, Escape, Csi };
    State state_ = State::Ground;
    std::string parameters_;

    // A UTF-8 character being read.
    Utf8Decoder utf8_;

    // Text not yet written: a run of cells on one row in one attribute.
    GridPoint run_start_{0, 0};
    std::u16string run_;
};

} // namespace console
