// The line editor after its window was made narrower than the screen, with
// the answer's cursor beyond the window's right edge: the terminal shows
// the cursor at that edge, and each key then costs what it costs in a wide
// window, never a repaint of the window.
#include "line_input.hpp"
#include "screen.hpp"
#include "vterm_screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace {

using testing_support::VtermScreen;

struct Pause {};
struct Resize {
    console::Size size;
};

// Keys from a script, in which the window may be resized as a terminal
// resizes it: the read is interrupted, and the terminal then tells its new
// size. Notes how much had been written at each read.
class ResizingTerminal final : public console::Terminal {
public:
    explicit ResizingTerminal(VtermScreen& screen, console::Size size) : screen_(screen), size_(size) {}

    void type(std::string_view bytes) {
        for (const char c : bytes) {
            script_.emplace_back(static_cast<unsigned char>(c));
        }
    }
    void pause() { script_.emplace_back(Pause{}); }
    void resize(console::Size size) { script_.emplace_back(Resize{size}); }

    void write(std::string_view bytes) override {
        screen_.feed(bytes);
        written_ += bytes.size();
    }

    Input read(int timeout_ms) override {
        written_at_reads_.push_back(written_);
        while (!script_.empty()) {
            const Step next = script_.front();
            script_.pop_front();
            if (const auto* byte = std::get_if<unsigned char>(&next)) {
                return {ReadStatus::Byte, *byte};
            }
            if (const auto* change = std::get_if<Resize>(&next)) {
                size_ = change->size;
                screen_.resize(size_.height, size_.width);
                resized_ = true;
                return {ReadStatus::RepaintDue, 0};
            }
            if (timeout_ms >= 0) {
                return {ReadStatus::Timeout, 0};
            }
        }
        return {ReadStatus::End, 0};
    }

    bool take_repaint_due() override { return std::exchange(resized_, false); }
    [[nodiscard]] std::optional<console::Size> current_size() const override { return size_; }

    // The bytes written between one read and the next, from the read after
    // the `skipped` first ones on.
    [[nodiscard]] std::vector<std::size_t> written_between_reads(std::size_t skipped) const {
        std::vector<std::size_t> between;
        for (std::size_t k = skipped + 1; k < written_at_reads_.size(); ++k) {
            between.push_back(written_at_reads_[k] - written_at_reads_[k - 1]);
        }
        return between;
    }

private:
    using Step = std::variant<unsigned char, Pause, Resize>;
    VtermScreen& screen_;
    console::Size size_;
    std::deque<Step> script_;
    std::size_t written_ = 0;
    std::vector<std::size_t> written_at_reads_;
    bool resized_ = false;
};

constexpr console::Size screen_size{80, 8};
constexpr console::Size narrow{40, 8};
constexpr int answer_row = 3;

// At most a cursor position (CSI row ; col H) and a glyph or two: what a
// key's echo costs in a window as wide as the screen. A repaint of the
// narrow window is some 350 bytes.
constexpr std::size_t echo_bound = 12;

struct NarrowCase {
    const char* what;
    int answer_col;                  // where the answer starts, on the screen
    std::vector<std::string> chunks; // typed after the resize, each then a pause; the last ends with Enter
    std::string line;
};
void PrintTo(const NarrowCase& c, std::ostream* os) { *os << c.what; }

class NarrowedWindow : public ::testing::TestWithParam<NarrowCase> {};

TEST_P(NarrowedWindow, EchoesEachKeyWithoutARepaint) {
    const NarrowCase& c = GetParam();
    VtermScreen vterm(screen_size.height, screen_size.width);
    ResizingTerminal terminal(vterm, screen_size);
    console::Screen screen(terminal, screen_size);
    console::LineInput input(screen, terminal);
    screen.clear_screen();
    screen.goto_xy(c.answer_col, answer_row);
    screen.write_text("");

    // The first read is interrupted by the resize; the one after it finds
    // the window repainted, and from there on each read follows one key.
    terminal.resize(narrow);
    for (const auto& chunk : c.chunks) {
        terminal.type(chunk);
        terminal.pause();
    }
    ASSERT_TRUE(input.edit_line());
    EXPECT_EQ(input.line(), c.line + "\r\n");

    const std::vector<std::size_t> between = terminal.written_between_reads(1);
    ASSERT_FALSE(between.empty());
    EXPECT_LE(*std::max_element(between.begin(), between.end()), echo_bound)
        << "bytes written for each key, one entry per read: " << ::testing::PrintToString(between);
}

const std::string left = "\x1b[D";
const std::string right = "\x1b[C";
const std::string home = "\x1b[H";
const std::string end = "\x1bOF";

const NarrowCase cases[] = {
    {"typing beyond the edge", 60, {"1234\r"}, "1234"},
    {"typing from the first column beyond the edge", narrow.width + 1, {"56\r"}, "56"},
    {"typing from inside the window out past its edge", narrow.width - 2, {"123456\r"}, "123456"},
    {"Backspace beyond the edge",
     60,
     {"123\x7f\x7f"
      "4\r"},
     "14"},
    {"Left, Right, Home and End beyond the edge", 60, {"123" + left + right + home + end + "4\r"}, "1234"},
    {"Esc beyond the edge", 60, {"123", "\x1b", "7\r"}, "7"},
};
INSTANTIATE_TEST_SUITE_P(Keys, NarrowedWindow, ::testing::ValuesIn(cases));

} // namespace
