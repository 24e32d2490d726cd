// A real terminal emulator (libvterm) that tests feed with what the
// programs write, and read back as a user would see it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace testing_support {

struct CellView {
    std::string text; // UTF-8; a blank cell is " "
    int fg;           // palette index 0..15, or -1 for the terminal's own
    int bg;
};

struct Position {
    int col;
    int row;
    friend bool operator==(const Position&, const Position&) = default;
};

// How the terminal fills cells that it erases or scrolls in.
enum class Erase : bool {
    CurrentColours, // background colour erase, as xterm and most others
    OwnColours,     // the terminal's own colours, as GNU screen by default
};

class VtermScreen {
public:
    VtermScreen(int rows, int cols, Erase erase = Erase::CurrentColours);
    ~VtermScreen();
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    void feed(std::string_view bytes);
    // A new size, as a terminal window's: rows beyond it are lost.
    void resize(int rows, int cols);
    // Where the terminal's replies go (nothing asks for any now).
    void on_reply(std::function<void(std::string_view)> sink) { reply_ = std::move(sink); }

    [[nodiscard]] int rows() const { return rows_; }
    [[nodiscard]] int cols() const { return cols_; }
    // Row 1..rows as text, trailing blanks removed.
    [[nodiscard]] std::string row(int row) const;
    // Row 1..rows as text, all columns.
    [[nodiscard]] std::string full_row(int row) const;
    // All rows joined with '\n', trailing blanks removed.
    [[nodiscard]] std::string text() const;
    // True when a row shows the text, trailing blanks included.
    [[nodiscard]] bool shows(std::string_view text) const;
    [[nodiscard]] CellView cell(int col, int row) const;
    [[nodiscard]] Position cursor() const;
    // Every row shown so far above the cursor's row, those scrolled off first.
    [[nodiscard]] std::vector<std::string> transcript() const;
    // Rows scrolled off the top, oldest first.
    [[nodiscard]] const std::vector<std::string>& scrollback() const { return scrollback_; }

private:
    static int push_line(int cols, const void* cells, void* self);
    void feed_erasing_in_own_colours(std::string_view bytes);
    void feed_with_default_pen(const std::string& sequence);
    // The action done with the terminal's own colours as the current ones,
    // which are then set back.
    void with_default_pen(const std::function<void()>& action);

    int rows_;
    int cols_;
    VTerm* vt_;
    VTermScreen* screen_;
    std::function<void(std::string_view)> reply_;
    std::vector<std::string> scrollback_;

    // For Erase::OwnColours: the escape sequence being read, if any.
    Erase erase_;
    std::string sequence_;

    // The bytes read that end inside a character or a sequence, and where.
    enum class Cut : std::uint8_t { None, Character, Escape, Control, Command };
    std::string held_;
    Cut cut_ = Cut::None;
    int continuation_bytes_ = 0;
};

} // namespace testing_support
