// The Windows console services on a model of a console: what wine cannot
// show (a console that acts on SGR 0 as Windows does, time passing while
// the keyboard is read) and the rest of what the console functions see.
#include "console.hpp"
#include "cp437.hpp"
#include "platform/platform.hpp"
#include "platform/sequence_interpreter.hpp"
#include "platform/windows_console.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Allocations counted while `counting` is set: the hand-back from a handler
// may run after the heap is broken, and must allocate nothing.
namespace {
bool counting = false;
int allocations = 0;
} // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
    if (counting) {
        ++allocations;
    }
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t /*size*/) noexcept { std::free(memory); }

namespace {

using console::GridPoint;

// The model's own work is not the console services'.
class NotCounted {
public:
    NotCounted() : was_(std::exchange(counting, false)) {}
    ~NotCounted() { counting = was_; }
    NotCounted(const NotCounted&) = delete;
    NotCounted& operator=(const NotCounted&) = delete;

private:
    bool was_;
};

// A console as Windows has it, in memory: a screen buffer of cells with a
// window and a cursor, the attribute that written text takes, the output
// and input modes, and input events that come at given times. With
// virtual-terminal processing on, a console whose sequences act carries
// text out as a terminal would, and SGR 0 gives it its default colours
// (07), not the ones it had, as on Windows; otherwise the text goes into
// the cells as it is, escape characters and all, as on wine.
class ModelConsole final : public console::ConsoleApi {
public:
    struct Cell {
        char16_t character = u' ';
        WORD attribute = 0x07;
    };

    ModelConsole(SHORT columns, SHORT rows, SHORT window_rows, WORD attribute_found)
        : size{columns, rows}, window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(window_rows - 1)},
          attribute(attribute_found),
          cells(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), Cell{u' ', attribute_found}) {}

    HANDLE standard_handle(DWORD which) override { return which == STD_OUTPUT_HANDLE ? output() : input(); }
    HANDLE open_console_output() override { return output(); }
    bool get_mode(HANDLE handle, DWORD& mode) override {
        mode = handle == output() ? output_mode : input_mode;
        return true;
    }
    bool set_mode(HANDLE handle, DWORD mode) override {
        ++mode_changes;
        if (at_first_mode_change) {
            std::exchange(at_first_mode_change, nullptr)();
        }
        if (handle == input()) {
            // Quick Edit and Insert change only with ENABLE_EXTENDED_FLAGS,
            // which is never reported back.
            constexpr DWORD extended = ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE;
            const DWORD kept = (mode & ENABLE_EXTENDED_FLAGS) != 0 ? mode : input_mode;
            input_mode = (mode & ~(extended | ENABLE_EXTENDED_FLAGS)) | (kept & extended);
            return true;
        }
        if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 && !takes_virtual_terminal) {
            return false;
        }
        output_mode = mode;
        return true;
    }
    bool get_info(HANDLE /*handle*/, CONSOLE_SCREEN_BUFFER_INFO& info) override {
        info = {};
        info.dwSize = size;
        info.dwCursorPosition = cursor;
        info.wAttributes = attribute;
        info.srWindow = window;
        info.dwMaximumWindowSize = size;
        return true;
    }
    bool set_window(HANDLE /*handle*/, bool absolute, const SMALL_RECT& asked) override {
        SMALL_RECT moved = asked;
        if (!absolute) {
            moved = {static_cast<SHORT>(window.Left + asked.Left), static_cast<SHORT>(window.Top + asked.Top),
                     static_cast<SHORT>(window.Right + asked.Right), static_cast<SHORT>(window.Bottom + asked.Bottom)};
        }
        if (moved.Left < 0 || moved.Top < 0 || moved.Right >= size.X || moved.Bottom >= size.Y ||
            moved.Left > moved.Right || moved.Top > moved.Bottom) {
            return false;
        }
        window = moved;
        return true;
    }
    // As on Windows, the window follows a cursor set outside it.
    bool set_cursor(HANDLE /*handle*/, COORD at) override {
        if (at.X < 0 || at.Y < 0 || at.X >= size.X || at.Y >= size.Y) {
            return false;
        }
        cursor = at;
        show_cursor();
        return true;
    }
    bool set_attribute(HANDLE /*handle*/, WORD chosen) override {
        attribute = chosen;
        return true;
    }
    bool write_text(HANDLE /*handle*/, std::u16string_view text, DWORD& written) override {
        const NotCounted model_work;
        ++text_writes;
        if ((output_mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 && sequences_act) {
            carry_out(take_requests(text));
        } else {
            for (const char16_t c : text) {
                put_as_text(c);
            }
        }
        show_cursor();
        written = static_cast<DWORD>(text.size());
        return true;
    }
    bool write_characters(HANDLE /*handle*/, std::u16string_view text, COORD at, DWORD& written) override {
        written = 0;
        for (std::size_t k = index(at); written < text.size() && k < cells.size(); ++k, ++written) {
            cells[k].character = text[written];
        }
        return true;
    }
    bool read_characters(HANDLE /*handle*/, char16_t* text, DWORD count, COORD at, DWORD& read) override {
        read = 0;
        for (std::size_t k = index(at); read < count && k < cells.size(); ++k, ++read) {
            text[read] = cells[k].character;
        }
        return true;
    }
    bool fill_characters(HANDLE /*handle*/, char16_t character, DWORD count, COORD at, DWORD& written) override {
        written = 0;
        for (std::size_t k = index(at); written < count && k < cells.size(); ++k, ++written) {
            cells[k].character = character;
        }
        return true;
    }
    bool write_attributes(HANDLE /*handle*/, const WORD* attributes, DWORD count, COORD at, DWORD& written) override {
        written = 0;
        for (std::size_t k = index(at); written < count && k < cells.size(); ++k, ++written) {
            cells[k].attribute = attributes[written];
        }
        return true;
    }
    bool read_attributes(HANDLE /*handle*/, WORD* attributes, DWORD count, COORD at, DWORD& read) override {
        read = 0;
        for (std::size_t k = index(at); read < count && k < cells.size(); ++k, ++read) {
            attributes[read] = cells[k].attribute;
        }
        return true;
    }
    bool fill_attributes(HANDLE /*handle*/, WORD chosen, DWORD count, COORD at, DWORD& written) override {
        written = 0;
        for (std::size_t k = index(at); written < count && k < cells.size(); ++k, ++written) {
            cells[k].attribute = chosen;
        }
        return true;
    }
    // Rows moved up only, as the console services ask.
    bool scroll(HANDLE /*handle*/, const SMALL_RECT& rows, COORD to, const CHAR_INFO& fill) override {
        const int shift = rows.Top - to.Y;
        for (int y = to.Y; y <= rows.Bottom; ++y) {
            for (int x = rows.Left; x <= rows.Right; ++x) {
                const int from = y + shift;
                cells[index({static_cast<SHORT>(x), static_cast<SHORT>(y)})] =
                    from <= rows.Bottom ? cells[index({static_cast<SHORT>(x), static_cast<SHORT>(from)})]
                                        : Cell{static_cast<char16_t>(fill.Char.UnicodeChar), fill.Attributes};
            }
        }
        return true;
    }
    DWORD wait_for_input(HANDLE /*handle*/, DWORD timeout_ms) override {
        // Without ENABLE_WINDOW_INPUT a resize is not reported.
        while (!events.empty() && events.front().second.EventType == WINDOW_BUFFER_SIZE_EVENT &&
               (input_mode & ENABLE_WINDOW_INPUT) == 0 &&
               (timeout_ms == INFINITE || events.front().first <= now + timeout_ms)) {
            now = std::max(now, events.front().first);
            events.pop_front();
            resize();
        }
        if (!events.empty() &&
            (events.front().first <= now || timeout_ms == INFINITE || events.front().first <= now + timeout_ms)) {
            now = std::max(now, events.front().first);
            return WAIT_OBJECT_0;
        }
        if (timeout_ms == INFINITE) {
            return WAIT_FAILED; // nothing will ever come
        }
        now += timeout_ms;
        return WAIT_TIMEOUT;
    }
    bool read_input(HANDLE /*handle*/, INPUT_RECORD& record, DWORD& count) override {
        if (events.empty()) {
            return false;
        }
        record = events.front().second;
        events.pop_front();
        count = 1;
        if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
            resize();
        }
        return true;
    }
    // The window given `rows` when the time comes, kept over the cursor,
    // as a console does: reported as an event where the input mode asks
    // for it (ENABLE_WINDOW_INPUT).
    void resize_at(ULONGLONG when, SHORT rows) {
        INPUT_RECORD record{};
        record.EventType = WINDOW_BUFFER_SIZE_EVENT;
        record.Event.WindowBufferSizeEvent.dwSize = size;
        events.emplace_back(when, record);
        resizes.push_back(rows);
    }
    bool read_bytes(HANDLE /*handle*/, char* /*buffer*/, DWORD /*size*/, DWORD& got) override {
        got = 0;
        return false;
    }
    ULONGLONG milliseconds() override { return now; }
    HANDLE create_mutex() override { return refuses_mutex ? nullptr : CreateMutexW(nullptr, FALSE, nullptr); }
    bool add_control_handler(PHANDLER_ROUTINE /*handler*/) override { return !refuses_control_handler; }

    [[nodiscard]] std::u16string row(int y) const {
        std::u16string text;
        for (int x = 0; x < size.X; ++x) {
            text += cells[index({static_cast<SHORT>(x), static_cast<SHORT>(y)})].character;
        }
        return text.erase(text.find_last_not_of(u' ') + 1);
    }
    void write_row(int y, std::u16string_view text) {
        DWORD done = 0;
        write_characters(output(), text, {0, static_cast<SHORT>(y)}, done);
    }
    void type_at(ULONGLONG when, const KEY_EVENT_RECORD& key) {
        INPUT_RECORD record{};
        record.EventType = KEY_EVENT;
        record.Event.KeyEvent = key;
        events.emplace_back(when, record);
    }
    void focus_at(ULONGLONG when) {
        INPUT_RECORD record{};
        record.EventType = FOCUS_EVENT;
        record.Event.FocusEvent.bSetFocus = TRUE;
        events.emplace_back(when, record);
    }

    static HANDLE output() { return reinterpret_cast<HANDLE>(0x10); } // NOLINT(performance-no-int-to-ptr)
    static HANDLE input() { return reinterpret_cast<HANDLE>(0x20); }  // NOLINT(performance-no-int-to-ptr)

    COORD size;
    SMALL_RECT window;
    COORD cursor{0, 0};
    WORD attribute;
    std::vector<Cell> cells;
    DWORD output_mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    DWORD input_mode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
    bool takes_virtual_terminal = true;
    bool sequences_act = true;
    int text_writes = 0;
    int mode_changes = 0;
    bool refuses_mutex = false;
    bool refuses_control_handler = false;
    // The cursor's colour, as Windows Terminal has it: set by OSC 12, told
    // for OSC 12 ; ? where the console answers it (since 2024), and reset
    // to the colour scheme's by OSC 112 where the console takes it (since
    // 2025). CSI c is answered as the console does.
    bool answers_cursor_colour = true;
    bool takes_cursor_reset = true;
    std::string scheme_cursor = "rgb:cccc/cccc/cccc";
    std::string cursor_colour = scheme_cursor;
    // Called once, as the first mode is set.
    std::function<void()> at_first_mode_change;
    std::deque<std::pair<ULONGLONG, INPUT_RECORD>> events;
    std::deque<SHORT> resizes; // the rows of each resize to come
    ULONGLONG now = 0;

private:
    [[nodiscard]] std::size_t index(COORD at) const {
        return static_cast<std::size_t>(at.Y) * static_cast<std::size_t>(size.X) + static_cast<std::size_t>(at.X);
    }

    void resize() {
        window.Bottom = static_cast<SHORT>(window.Top + resizes.front() - 1);
        resizes.pop_front();
        show_cursor();
    }

    void show_cursor() {
        const SHORT rows = static_cast<SHORT>(window.Bottom - window.Top);
        if (cursor.Y > window.Bottom) {
            window.Top = static_cast<SHORT>(cursor.Y - rows);
        } else if (cursor.Y < window.Top) {
            window.Top = cursor.Y;
        }
        window.Bottom = static_cast<SHORT>(window.Top + rows);
    }

    void new_line() {
        cursor.X = 0;
        if (cursor.Y == size.Y - 1) {
            CHAR_INFO blank{};
            blank.Char.UnicodeChar = L' ';
            blank.Attributes = attribute;
            scroll(output(), {0, 1, static_cast<SHORT>(size.X - 1), static_cast<SHORT>(size.Y - 1)}, {0, 0}, blank);
        } else {
            ++cursor.Y;
        }
    }

    void put_as_text(char16_t c) {
        if (c == u'\n' && (output_mode & ENABLE_PROCESSED_OUTPUT) != 0) {
            new_line();
            return;
        }
        if (c == u'\r' && (output_mode & ENABLE_PROCESSED_OUTPUT) != 0) {
            cursor.X = 0;
            return;
        }
        cells[index(cursor)] = {c, attribute};
        if (++cursor.X == size.X) {
            new_line();
        }
    }

    // The window's cells for the interpreter that stands in for the
    // console's own processing of sequences.
    class WindowCells final : public console::CellConsole {
    public:
        explicit WindowCells(ModelConsole& model) : model_(model) {}
        void write_cells(GridPoint at, std::u16string_view text, std::uint16_t chosen) override {
            DWORD done = 0;
            model_.write_characters(output(), text, cell(at), done);
            model_.fill_attributes(output(), chosen, done, cell(at), done);
        }
        void fill_cells(GridPoint at, int count, std::uint16_t chosen) override {
            DWORD done = 0;
            model_.fill_characters(output(), u' ', static_cast<DWORD>(count), cell(at), done);
            model_.fill_attributes(output(), chosen, done, cell(at), done);
        }
        void scroll_up(std::uint16_t chosen) override {
            CHAR_INFO blank{};
            blank.Char.UnicodeChar = L' ';
            blank.Attributes = chosen;
            const SMALL_RECT& w = model_.window;
            model_.scroll(output(), {w.Left, static_cast<SHORT>(w.Top + 1), w.Right, w.Bottom}, {w.Left, w.Top}, blank);
        }
        void set_cursor(GridPoint at) override { model_.cursor = cell(at); }
        void set_attribute(std::uint16_t chosen) override { attribute_set = chosen; }
        std::optional<std::uint16_t> attribute_set;

    private:
        [[nodiscard]] COORD cell(GridPoint at) const {
            return {static_cast<SHORT>(model_.window.Left + at.x), static_cast<SHORT>(model_.window.Top + at.y)};
        }
        ModelConsole& model_;
    };

    // The console's answer, as key events that come at once.
    void answer(std::string_view bytes) {
        auto at = std::find_if(events.begin(), events.end(), [this](const auto& event) { return event.first > now; });
        for (const char c : bytes) {
            INPUT_RECORD record{};
            record.EventType = KEY_EVENT;
            record.Event.KeyEvent.bKeyDown = TRUE;
            record.Event.KeyEvent.wRepeatCount = 1;
            record.Event.KeyEvent.uChar.UnicodeChar = static_cast<wchar_t>(c);
            at = std::next(events.insert(at, {now, record}));
        }
    }

    // OSC strings and CSI c carried out and taken from the text.
    std::u16string take_requests(std::u16string_view text) {
        std::u16string rest;
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (text.substr(k).starts_with(u"\x1b[c")) {
                answer("\x1b[?1;0c");
                k += 2;
                continue;
            }
            if (!text.substr(k).starts_with(u"\x1b]")) {
                rest += text[k];
                continue;
            }
            const std::size_t end = text.find_first_of(u"\x07\x1b", k + 2);
            const std::u16string_view payload = text.substr(k + 2, end - k - 2);
            const std::string request(payload.begin(), payload.end());
            if (request == "12;?") {
                if (answers_cursor_colour) {
                    answer("\x1b]12;" + cursor_colour + "\x07");
                }
            } else if (request.starts_with("12;")) {
                cursor_colour = request.substr(3);
            } else if ((request == "112" || request == "112;") && takes_cursor_reset) {
                cursor_colour = scheme_cursor;
            }
            k = end == std::u16string_view::npos ? text.size() : end + (text[end] == u'\x1b' ? 1 : 0);
        }
        return rest;
    }

    // Carried out from the console's cursor in its attribute; SGR 0 and the
    // default colours are 07.
    void carry_out(std::u16string_view text) {
        WindowCells window_cells(*this);
        const console::Size window_size{window.Right - window.Left + 1, window.Bottom - window.Top + 1};
        console::SequenceInterpreter interpreter(window_cells, window_size, 0x07);
        const auto ansi = [](unsigned colour) { return console::sequences::colour_bits_swapped[colour & 7U]; };
        std::string bytes = "\x1b[" + std::to_string(cursor.Y - window.Top + 1) + ";" +
                            std::to_string(cursor.X - window.Left + 1) + "H\x1b[" +
                            std::to_string(((attribute & 0x08U) != 0 ? 90 : 30) + ansi(attribute)) + ";" +
                            std::to_string(((attribute & 0x80U) != 0 ? 100 : 40) + ansi(attribute >> 4U)) + "m";
        for (const char16_t c : text) {
            console::append_utf8(bytes, c);
        }
        interpreter.write(bytes);
        // The interpreter tells only a change from 07.
        attribute = window_cells.attribute_set.value_or(0x07);
    }
};

enum class Path : std::uint8_t { Sequences, Cells };
const char* name(Path path) { return path == Path::Sequences ? "virtual-terminal sequences" : "cell functions"; }

// A model console of 80 columns, the console services opened on it.
class OnAModel : public ::testing::Test {
protected:
    // The model lives until the console services have handed it back.
    ModelConsole& make_model(SHORT columns, SHORT rows, SHORT window_rows, WORD attribute_found) {
        return model_.emplace(columns, rows, window_rows, attribute_found);
    }
    void open(ModelConsole& model, Path path) {
        model.takes_virtual_terminal = path == Path::Sequences;
        console::use_console_api(model);
        console::platform::OpenError error{};
        terminal_ = console::platform::open_console(error, size_);
        ASSERT_NE(terminal_, nullptr);
    }
    void TearDown() override {
        console::hand_back_for_good(false);
        console::use_console_api(console::system_console_api());
    }
    console::Terminal& terminal() { return *terminal_; }
    [[nodiscard]] console::Size size() const { return size_; }

private:
    std::optional<ModelConsole> model_;
    console::Terminal* terminal_ = nullptr;
    console::Size size_{};
};

struct EndCase {
    Path path;
    bool interrupted; // Ctrl+C, rather than the end of the run
};
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << name(c.path) << (c.interrupted ? ", Ctrl+C" : ", the end of the run");
}

class ColoursAtTheEnd : public OnAModel, public ::testing::WithParamInterface<EndCase> {};

// A console in yellow on blue: the program writes in its own colours, and
// afterwards the console has its yellow on blue back, not the default
// colours that SGR 0 gives a Windows console; its modes too.
TEST_P(ColoursAtTheEnd, AreTheConsolesOwn) {
    ModelConsole& model = make_model(80, 25, 25, 0x1E);
    const DWORD output_mode = model.output_mode;
    const DWORD input_mode = model.input_mode;
    open(model, GetParam().path);
    terminal().write("\x1b[H\x1b[30;47m\x1b[2Jtext\r\n");
    EXPECT_EQ(model.attribute, 0x70);
    EXPECT_EQ(model.cells[0].attribute, 0x70);
    if (GetParam().interrupted) {
        console::hand_back_for_good(true);
    } else {
        terminal().write(terminal().colours_reset()); // what the screen hands back
        console::platform::restore_console();
    }
    EXPECT_EQ(model.attribute, 0x1E);
    EXPECT_EQ(model.output_mode, output_mode);
    EXPECT_EQ(model.input_mode, input_mode);
    EXPECT_EQ(model.cells[0].attribute, 0x70);
}

INSTANTIATE_TEST_SUITE_P(Ways, ColoursAtTheEnd,
                         ::testing::Values(EndCase{Path::Sequences, false}, EndCase{Path::Sequences, true},
                                           EndCase{Path::Cells, false}, EndCase{Path::Cells, true}));

struct QuickEditCase {
    DWORD found; // the input mode, as the console reports it
    bool interrupted;
};
void PrintTo(const QuickEditCase& c, std::ostream* os) {
    *os << "input mode " << std::hex << c.found << (c.interrupted ? ", Ctrl+C" : ", the end of the run");
}

class QuickEdit : public OnAModel, public ::testing::WithParamInterface<QuickEditCase> {};

// A click into the window while Quick Edit is on would hold the output:
// it is off while the program runs, and afterwards Quick Edit and Insert
// are as the console had them.
TEST_P(QuickEdit, IsOffWhileTheProgramRuns) {
    ModelConsole& model = make_model(80, 25, 25, 0x07);
    model.input_mode = GetParam().found;
    open(model, Path::Cells);
    EXPECT_EQ(model.input_mode & ENABLE_QUICK_EDIT_MODE, 0U);
    EXPECT_EQ(model.input_mode & ENABLE_INSERT_MODE, GetParam().found & ENABLE_INSERT_MODE);
    if (GetParam().interrupted) {
        console::hand_back_for_good(true);
    } else {
        console::platform::restore_console();
    }
    EXPECT_EQ(model.input_mode, GetParam().found);
}

constexpr DWORD shell_input = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT;
INSTANTIATE_TEST_SUITE_P(
    Modes, QuickEdit,
    ::testing::Values(QuickEditCase{shell_input | ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE, false},
                      QuickEditCase{shell_input | ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE, true},
                      QuickEditCase{shell_input | ENABLE_QUICK_EDIT_MODE, false},
                      QuickEditCase{shell_input | ENABLE_INSERT_MODE, true}));

KEY_EVENT_RECORD key(bool down, WORD virtual_key, wchar_t character) {
    KEY_EVENT_RECORD record{};
    record.bKeyDown = down ? TRUE : FALSE;
    record.wRepeatCount = 1;
    record.wVirtualKeyCode = virtual_key;
    record.uChar.UnicodeChar = character;
    return record;
}

struct ResizeCase {
    Path path;
    SHORT rows; // of the window after the resize; 25 before
};
void PrintTo(const ResizeCase& c, std::ostream* os) { *os << name(c.path) << ", " << c.rows << " rows"; }

class Resized : public OnAModel, public ::testing::WithParamInterface<ResizeCase> {};

// The window resized at a prompt, between two keys of the answer: the
// console keeps the cursor in its window, which so shows other rows of the
// buffer than before, or more of them. Everything after it is where the
// window is now: the rows before the prompt above it, the answer beside
// it, the line after it below, a mark on an earlier row on that row, with
// the view brought to it where the window is shorter than the screen, the
// cursor after the mark, and every cell of the window in the program's
// colours.
TEST_P(Resized, AtAPromptThePartShownIsPaintedAgain) {
    const SHORT rows = GetParam().rows;
    ModelConsole& model = make_model(80, 300, 25, 0x07);
    model.type_at(10, key(true, '4', L'4'));
    model.resize_at(20, rows);
    model.type_at(30, key(true, '2', L'2'));
    model.type_at(40, key(true, VK_RETURN, L'\r'));
    open(model, GetParam().path);
    console::attach_console(terminal(), size());
    console::set_background(7);
    console::set_foreground(0);
    console::clear_screen();
    for (int k = 1; k <= 22; ++k) {
        console::write_line("baris " + std::to_string(k));
    }
    console::write_text("Nilai: ");
    EXPECT_EQ(console::read_number_line(), 42);
    console::write_line("Ditemukan");
    console::goto_xy(1, 3);
    console::write_text("X");

    ASSERT_EQ(model.window.Bottom - model.window.Top + 1, rows);
    const auto screen_row = [](int row) -> std::u16string {
        const std::string text = row == 3 ? "Xaris 3" : "baris " + std::to_string(row);
        return row <= 22   ? std::u16string(text.begin(), text.end())
               : row == 23 ? u"Nilai: 42"
               : row == 24 ? u"Ditemukan"
                           : u"";
    };
    const int first = rows >= 25 ? 1 : 3;
    std::vector<std::u16string> expected;
    for (int row = first; row <= std::min(25, first + rows - 1); ++row) {
        expected.push_back(screen_row(row));
    }
    expected.resize(static_cast<std::size_t>(rows));
    std::vector<std::u16string> shown;
    for (int y = model.window.Top; y <= model.window.Bottom; ++y) {
        shown.push_back(model.row(y));
        for (int x = 0; x < 80; ++x) {
            EXPECT_EQ(model.cells[static_cast<std::size_t>(y) * 80 + static_cast<std::size_t>(x)].attribute >> 4U, 7)
                << "column " << x << ", row " << y - model.window.Top + 1 << " of the window";
        }
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(model.cursor.Y - model.window.Top, 3 - first);
    EXPECT_EQ(model.cursor.X, 1);
}

INSTANTIATE_TEST_SUITE_P(Windows, Resized,
                         ::testing::Values(ResizeCase{Path::Sequences, 15}, ResizeCase{Path::Sequences, 30},
                                           ResizeCase{Path::Cells, 15}, ResizeCase{Path::Cells, 30}));

// Where the output turn cannot be made, the hand-back could come inside
// an output call: the start fails, with the console as it was.
TEST_F(OnAModel, NoOutputTurnNoStart) {
    ModelConsole& model = make_model(80, 25, 25, 0x07);
    model.refuses_mutex = true;
    console::use_console_api(model);
    console::platform::OpenError error{};
    console::Size size{};
    EXPECT_EQ(console::platform::open_console(error, size), nullptr);
    EXPECT_EQ(error, console::platform::OpenError::NoConsole);
    EXPECT_EQ(model.mode_changes, 0);
}

// Where the control handler cannot be added, a Ctrl+C would end the
// program without the hand-back: input is not processed, so that it comes
// as a key; the modes are given back as found.
TEST_F(OnAModel, NoControlHandlerNoProcessedInput) {
    ModelConsole& model = make_model(80, 25, 25, 0x07);
    model.refuses_control_handler = true;
    const DWORD input_mode = model.input_mode;
    model.type_at(0, key(true, 'C', L'\x03'));
    open(model, Path::Cells);
    EXPECT_EQ(model.input_mode & ENABLE_PROCESSED_INPUT, 0U);
    EXPECT_EQ(terminal().read(0).byte, 0x03);
    console::platform::restore_console();
    EXPECT_EQ(model.input_mode, input_mode);
}

struct CursorCase {
    const char* console;
    bool answers;     // OSC 12 ; ?
    bool takes_reset; // OSC 112
    bool interrupted; // Ctrl+C, rather than the end of the run
    const char* during;
};
void PrintTo(const CursorCase& c, std::ostream* os) {
    *os << c.console << (c.interrupted ? ", Ctrl+C" : ", the end of the run");
}

class CursorColour : public OnAModel, public ::testing::WithParamInterface<CursorCase> {};

// Windows Terminal draws its cursor in its scheme's colour, light on the
// light grey screen: black while the program runs where the console tells
// its own colour, which it has back however the program ends. A console
// that does not tell keeps its own all along, so that no black cursor is
// left behind on a dark background. The answers end the start's wait as
// soon as they come.
TEST_P(CursorColour, IsBlackWhileTheProgramRunsAndTheConsolesOwnAfter) {
    const CursorCase& c = GetParam();
    ModelConsole& model = make_model(80, 25, 25, 0x07);
    model.answers_cursor_colour = c.answers;
    model.takes_cursor_reset = c.takes_reset;
    model.type_at(0, key(true, '5', L'5'));
    open(model, Path::Sequences);
    EXPECT_EQ(model.now, 0U) << "waited for answers that had come";
    const auto typed = terminal().read(0);
    EXPECT_EQ(typed.status, console::Terminal::ReadStatus::Byte);
    EXPECT_EQ(typed.byte, '5') << "a key typed before the answers";
    terminal().write("\x1b[H\x1b[30;47m\x1b[2Jtext");
    EXPECT_EQ(model.cursor_colour, c.during);
    if (c.interrupted) {
        console::hand_back_for_good(true);
    } else {
        terminal().write(terminal().colours_reset());
        console::platform::restore_console();
    }
    EXPECT_EQ(model.cursor_colour, model.scheme_cursor);
    EXPECT_EQ(model.row(0), u"text");
}

// Ctrl+C (or an abort, a crash) after the cursor was made black: the
// hand-back writes its bytes, the cursor's colour included, without
// allocating.
TEST_F(OnAModel, TheHandBackFromAHandlerAllocatesNothing) {
    ModelConsole& model = make_model(80, 25, 25, 0x1E);
    open(model, Path::Sequences);
    terminal().write("\x1b[H\x1b[30;47m\x1b[2Jtext");
    ASSERT_EQ(model.cursor_colour, "#000000");
    allocations = 0;
    counting = true;
    console::hand_back_for_good(true);
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(model.cursor_colour, model.scheme_cursor);
    EXPECT_EQ(model.attribute, 0x1E);
}

INSTANTIATE_TEST_SUITE_P(Consoles, CursorColour,
                         ::testing::Values(CursorCase{"answers, takes OSC 112", true, true, false, "#000000"},
                                           CursorCase{"answers, takes OSC 112", true, true, true, "#000000"},
                                           CursorCase{"answers, ignores OSC 112", true, false, false, "#000000"},
                                           CursorCase{"answers, ignores OSC 112", true, false, true, "#000000"},
                                           CursorCase{"does not answer", false, false, false, "rgb:cccc/cccc/cccc"},
                                           CursorCase{"does not answer", false, false, true, "rgb:cccc/cccc/cccc"}));

class EitherPath : public OnAModel, public ::testing::WithParamInterface<Path> {};

TEST_P(EitherPath, NothingIsWrittenAfterTheHandBack) {
    ModelConsole& model = make_model(80, 25, 25, 0x07);
    open(model, GetParam());
    terminal().write("\x1b[H\x1b[2Jbefore\r\n");
    console::hand_back_for_good(true);
    const auto cells = model.cells;
    const COORD cursor = model.cursor;
    const int text_writes = model.text_writes;
    terminal().write("after\r\n\x1b[31m");
    EXPECT_EQ(model.row(0), u"before");
    EXPECT_EQ(model.row(1), u"");
    EXPECT_TRUE(std::equal(cells.begin(), cells.end(), model.cells.begin(), [](const auto& a, const auto& b) {
        return a.character == b.character && a.attribute == b.attribute;
    }));
    EXPECT_EQ(model.cursor.X, cursor.X);
    EXPECT_EQ(model.cursor.Y, cursor.Y);
    EXPECT_EQ(model.text_writes, text_writes);
}

// The user scrolled back: the window shows rows 0-24 of 200, the cursor is
// on row 150. The screen is the window brought to the cursor (rows
// 126-150); the shell's rows above it stay.
TEST_P(EitherPath, AWindowAwayFromTheCursorIsBroughtToIt) {
    ModelConsole& model = make_model(80, 200, 25, 0x07);
    for (int y = 0; y < 150; ++y) {
        const std::string line = "shell row " + std::to_string(y);
        model.write_row(y, std::u16string(line.begin(), line.end()));
    }
    model.cursor = {0, 150};
    open(model, GetParam());
    EXPECT_EQ(size().width, 80);
    EXPECT_EQ(size().height, 25);
    EXPECT_EQ(model.window.Top, 126);
    EXPECT_EQ(model.window.Bottom, 150);
    terminal().write("\x1b[H\x1b[2Jprogram");
    EXPECT_EQ(model.row(125), u"shell row 125");
    EXPECT_EQ(model.row(126), u"program");
    for (int y = 127; y <= 150; ++y) {
        EXPECT_EQ(model.row(y), u"") << y;
    }
    EXPECT_EQ(model.cursor.Y, 126);
    EXPECT_EQ(model.cursor.X, 7);
}

// The screen writes code page 437's line characters in UTF-8; they reach
// the console as themselves, and the console's code page is not needed.
TEST_P(EitherPath, LineCharactersNeedNoCodePage) {
    ModelConsole& model = make_model(80, 25, 25, 0x07);
    open(model, GetParam());
    terminal().write("\x1b[H\xe2\x94\x80\xe2\x94\xac");
    EXPECT_EQ(model.row(0), u"\u2500\u252C");
}

// Ctrl+C while the start sets the modes: the console's control handler
// runs on a thread of its own, here given the time it needs to hand the
// console back at once. It must wait for the start to end, so that the
// shell gets its own modes and colours back, not the program's.
TEST_P(EitherPath, ACtrlCAtTheStartLeavesTheShellsModes) {
    ModelConsole& model = make_model(80, 25, 25, 0x1E);
    const DWORD output_mode = model.output_mode;
    const DWORD input_mode = model.input_mode;
    HANDLE control_thread = nullptr;
    model.at_first_mode_change = [&control_thread] {
        control_thread = CreateThread(
            nullptr, 0,
            [](void* /*unused*/) -> DWORD {
                console::hand_back_for_good(true);
                return 0;
            },
            nullptr, 0, nullptr);
        ASSERT_NE(control_thread, nullptr);
        // Done at once where nothing holds it back; held back, it is left
        // waiting and the start goes on.
        (void)WaitForSingleObject(control_thread, 200);
    };
    open(model, GetParam());
    ASSERT_NE(control_thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(control_thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(control_thread);
    EXPECT_EQ(model.output_mode, output_mode);
    EXPECT_EQ(model.input_mode, input_mode);
    EXPECT_EQ(model.attribute, 0x1E);
    const int text_writes = model.text_writes;
    terminal().write("after");
    EXPECT_EQ(model.text_writes, text_writes);
    EXPECT_EQ(model.row(0), u"");
}

INSTANTIATE_TEST_SUITE_P(Paths, EitherPath, ::testing::Values(Path::Sequences, Path::Cells),
                         [](const auto& path) { return path.param == Path::Sequences ? "Sequences" : "Cells"; });

class TheCheck : public OnAModel, public ::testing::WithParamInterface<bool> {};

// A console that takes the virtual-terminal mode is used through sequences
// only if a sequence acts there; either way the check leaves the shell's
// row and the cursor as they were.
TEST_P(TheCheck, OfTheSequencesLeavesNothingBehind) {
    const bool act = GetParam();
    ModelConsole& model = make_model(80, 25, 25, 0x07);
    model.sequences_act = act;
    model.write_row(5, u"C:\\>");
    model.cursor = {4, 5};
    open(model, Path::Sequences);
    EXPECT_EQ(model.row(5), u"C:\\>");
    EXPECT_EQ(model.cursor.X, 4);
    EXPECT_EQ(model.cursor.Y, 5);
    const int checks = model.text_writes;
    terminal().write("\x1b[6;5H\x1b[31mX");
    EXPECT_EQ(model.row(5), u"C:\\>X");
    EXPECT_EQ(model.cells[5 * 80 + 4].attribute, 0x04);
    EXPECT_EQ(model.text_writes, act ? checks + 1 : checks) << "sequences " << (act ? "not " : "") << "used";
}

INSTANTIATE_TEST_SUITE_P(Consoles, TheCheck, ::testing::Bool(),
                         [](const auto& console) { return console.param ? "SequencesAct" : "SequencesShowAsText"; });

// Focus events every 30 ms do not keep a read of 50 ms from ending.
TEST_F(OnAModel, EventsOtherThanKeysDoNotPutTheTimeoutOff) {
    ModelConsole& model = make_model(80, 25, 25, 0x07);
    for (ULONGLONG at = 30; at <= 600; at += 30) {
        model.focus_at(at);
    }
    model.type_at(700, key(true, '5', L'5'));
    open(model, Path::Cells);
    EXPECT_EQ(terminal().read(50).status, console::Terminal::ReadStatus::Timeout);
    EXPECT_EQ(model.now, 50U);
    const auto got = terminal().read(-1);
    EXPECT_EQ(got.status, console::Terminal::ReadStatus::Byte);
    EXPECT_EQ(got.byte, '5');
}

// Alt, 1, 3, 0 on the number pad: é comes with the release of Alt.
TEST_F(OnAModel, AnAltNumpadCharacterIsRead) {
    ModelConsole& model = make_model(80, 25, 25, 0x07);
    model.type_at(0, key(true, VK_MENU, 0));
    for (const int digit : {VK_NUMPAD1, VK_NUMPAD3, VK_NUMPAD0}) {
        model.type_at(0, key(true, static_cast<WORD>(digit), 0));
        model.type_at(0, key(false, static_cast<WORD>(digit), 0));
    }
    model.type_at(0, key(false, VK_MENU, L'\u00E9'));
    open(model, Path::Cells);
    EXPECT_EQ(terminal().read(-1).byte, 0xC3);
    EXPECT_EQ(terminal().read(-1).byte, 0xA9);
    EXPECT_EQ(terminal().read(0).status, console::Terminal::ReadStatus::Timeout);
}

} // namespace
