/*
 * Feeds terminal output to libvterm and reads the emulated screen back as text, colours and cursor
 * position. Bytes queue in held_, and the part found complete goes to the emulator, either
 * directly or through a second scanner that puts the default colours in force around erasing and
 * scrolling. libvterm calls back in two cases: its answers go to reply_, and lines pushed off the
 * top are added to scrollback_. Callers count rows and columns from 1, libvterm from 0.
 */
#include "vterm_screen.hpp"

#include "cp437.hpp"

#include <vterm.h>

namespace testing_support {
namespace {

// A cell never written holds no characters and reads as a space, so columns stay aligned when
// cells are joined into a line. Otherwise the base character is followed by its combining ones, up
// to the first zero.
std::string cell_text(const VTermScreenCell& cell) {
    if (cell.chars[0] == 0) {
        return " ";
    }
    std::string out;
    for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) {
        console::append_utf8(out, cell.chars[k]);
    }
    return out;
}

// Gives -1 for the default colour, the palette index, or -2. The default is tested first because
// libvterm marks it with a flag beside the colour's type, so a default colour would also pass as
// indexed or RGB.
int colour_index(const VTermColor& colour, bool background) {
    if (background ? VTERM_COLOR_IS_DEFAULT_BG(&colour) : VTERM_COLOR_IS_DEFAULT_FG(&colour)) {
        return -1;
    }
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        return colour.indexed.idx;
    }
    return -2; // RGB: the programs never set one
}

std::string trimmed(std::string line) {
    // For a line of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

void output_callback(const char* bytes, size_t len, void* user) {
    auto* sink = static_cast<std::function<void(std::string_view)>*>(user);
    if (*sink) {
        (*sink)(std::string_view(bytes, len));
    }
}

} // namespace

VtermScreen::VtermScreen(int rows, int cols, Erase erase)
    : rows_(rows), cols_(cols), vt_(vterm_new(rows, cols)), screen_(vterm_obtain_screen(vt_)), erase_(erase) {
    vterm_set_utf8(vt_, 1);
    // The callback gets the address of reply_, not its present value, so a function set later
    // takes effect; while reply_ is empty the answers are dropped.
    vterm_output_set_callback(vt_, output_callback, &reply_);
    // Static because libvterm keeps the pointer to this table instead of copying it.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.sb_pushline = [](int width, const VTermScreenCell* cells, void* self) {
            return push_line(width, cells, self);
        };
        return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
}

// The screen belongs to vt_ and is freed with it.
VtermScreen::~VtermScreen() { vterm_free(vt_); }

// The cells the window gains are blank in the terminal's own colours, as
// a terminal's window shows them (libvterm alone would fill them with the
// current colours).
void VtermScreen::resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    with_default_pen([&] { vterm_set_size(vt_, rows, cols); });
}

int VtermScreen::push_line(int cols, const void* cells, void* self) {
    const auto* line_cells = static_cast<const VTermScreenCell*>(cells);
    std::string line;
    for (int c = 0; c < cols; ++c) {
        line += cell_text(line_cells[c]);
    }
    static_cast<VtermScreen*>(self)->scrollback_.push_back(trimmed(line));
    // Tells libvterm that the line was taken.
    return 1;
}

// What was read may end inside a character or an escape sequence: that
// part waits for the bytes that complete it, so that what the emulator is
// given between two reads (a resize) never cuts one.
void VtermScreen::feed(std::string_view bytes) {
    held_ += bytes;
    std::size_t complete = 0;
    for (std::size_t at = 0; at < held_.size(); ++at) {
        const auto byte = static_cast<unsigned char>(held_[at]);
        switch (cut_) {
        case Cut::None:
            if (byte == 0x1b) {
                cut_ = Cut::Escape;
            } else if (byte >= 0xC0) {
                cut_ = Cut::Character;
                // The number of bytes still to come after the lead byte: 0xC3 needs 1, 0xE2 needs
                // 2, 0xF0 needs 3.
                continuation_bytes_ = byte >= 0xF0 ? 3 : (byte >= 0xE0 ? 2 : 1);
            }
            break;
        case Cut::Character:
            if (byte >= 0x80 && byte < 0xC0) {
                cut_ = --continuation_bytes_ == 0 ? Cut::None : Cut::Character;
            } else {
                cut_ = Cut::None; // not UTF-8: the emulator shows what it makes of it
                // Looks at the same byte again as the start of something new, since it may be an
                // ESC or another lead byte. At index 0 the unsigned wrap is undone by the loop's
                // increment.
                --at;
                continue;
            }
            break;
        case Cut::Escape:
            cut_ = byte == '[' ? Cut::Control : (byte == ']' ? Cut::Command : Cut::None);
            break;
        case Cut::Control:
            cut_ = byte >= 0x40 && byte <= 0x7E ? Cut::None : Cut::Control;
            break;
        case Cut::Command:
            cut_ = byte == 0x07 || byte == 0x18 ? Cut::None : (byte == 0x1b ? Cut::Escape : Cut::Command);
            break;
        }
        if (byte == 0x18 && cut_ != Cut::Character) {
            cut_ = Cut::None; // CAN ends any sequence
        }
        // Nothing is open after this byte, so all up to it may go. From Cut::None, "a", ESC, "[3"
        // leaves complete at 1: "a" goes and the other three bytes stay held.
        if (cut_ == Cut::None) {
            complete = at + 1;
        }
    }
    const std::string ready = held_.substr(0, complete);
    held_.erase(0, complete);
    if (erase_ == Erase::OwnColours) {
        feed_erasing_in_own_colours(ready);
    } else {
        vterm_input_write(vt_, ready.data(), ready.size());
    }
}

// libvterm fills erased and scrolled-in cells with the current pen, as a
// terminal with background colour erase does. To behave like one without
// it, every byte and sequence that can erase or scroll runs with the
// default colours in force, and the pen is put back after it.
void VtermScreen::feed_erasing_in_own_colours(std::string_view bytes) {
    std::string plain;
    const auto send_plain = [&] {
        vterm_input_write(vt_, plain.data(), plain.size());
        plain.clear();
    };
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (sequence_.empty()) {
            if (b == 0x1b) {
                sequence_ = c;
            } else if (b == '\n' || b == '\v' || b == '\f') {
                // These move down a line and may scroll at the bottom. The text before them goes
                // first, to keep the order.
                send_plain();
                feed_with_default_pen(std::string(1, c));
            } else {
                plain += c;
            }
            continue;
        }
        sequence_ += c;
        const bool csi = sequence_.size() > 1 && sequence_[1] == '[';
        // The size test keeps the '[' itself, which lies in the final range, from ending the
        // sequence. Without '[', bytes 0x20 to 0x2f are intermediates, so ESC ( B ends at the B.
        const bool final_byte = csi ? (sequence_.size() > 2 && b >= 0x40 && b <= 0x7e) : (b < 0x20 || b > 0x2f);
        if (!final_byte) {
            continue;
        }
        // Erase in display or line, erase or insert or delete characters or
        // lines, scroll; index, next line, reverse index.
        const bool erases = csi ? std::string_view("JKX@PLMST").find(c) != std::string_view::npos
                                : sequence_.size() == 2 && std::string_view("DEM").find(c) != std::string_view::npos;
        // Waiting text must be written first: it may hold colour changes, and with_default_pen
        // reads the pen from the emulator. With ESC [31m before ESC [2K, red has to be in force by
        // then to be put back.
        if (erases) {
            send_plain();
            feed_with_default_pen(sequence_);
        } else {
            plain += sequence_;
        }
        sequence_.clear();
    }
    send_plain();
}

void VtermScreen::feed_with_default_pen(const std::string& sequence) {
    with_default_pen([&] { vterm_input_write(vt_, sequence.data(), sequence.size()); });
}

// The colour sequences travel through the same input as the program's bytes, so the emulator must
// not be inside a sequence when this is called. Only the two colours change; bold and other
// attributes stay.
void VtermScreen::with_default_pen(const std::function<void()>& action) {
    VTermState* state = vterm_obtain_state(vt_);
    VTermValue fg{};
    VTermValue bg{};
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
    const auto sgr = [](const VTermColor& colour, bool background) {
        const int base = background ? 40 : 30;
        if (background ? VTERM_COLOR_IS_DEFAULT_BG(&colour) : VTERM_COLOR_IS_DEFAULT_FG(&colour)) {
            return std::to_string(base + 9);
        }
        if (VTERM_COLOR_IS_INDEXED(&colour)) {
            const int idx = colour.indexed.idx;
            // Index 1 as foreground gives 31, index 9 gives 30 + 60 + 9 - 8 = 91, and index 200
            // gives 38;5;200.
            return idx < 8    ? std::to_string(base + idx)
                   : idx < 16 ? std::to_string(base + 60 + idx - 8)
                              : std::to_string(base + 8) + ";5;" + std::to_string(idx);
        }
        return std::to_string(base + 8) + ";2;" + std::to_string(colour.rgb.red) + ";" +
               std::to_string(colour.rgb.green) + ";" + std::to_string(colour.rgb.blue);
    };
    constexpr std::string_view default_pen = "\x1b[39;49m";
    vterm_input_write(vt_, default_pen.data(), default_pen.size());
    action();
    const std::string pen = "\x1b[" + sgr(fg.color, false) + ";" + sgr(bg.color, true) + "m";
    vterm_input_write(vt_, pen.data(), pen.size());
}

// Takes the column first, while VTermPos takes the row first: cell(3, 1) reads row 0, column 2.
CellView VtermScreen::cell(int col, int row) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    return {cell_text(c), colour_index(c.fg, false), colour_index(c.bg, true)};
}

std::string VtermScreen::full_row(int row) const {
    std::string line;
    for (int c = 1; c <= cols_; ++c) {
        line += cell(c, row).text;
    }
    return line;
}

std::string VtermScreen::row(int row) const { return trimmed(full_row(row)); }

// Searches row by row with trailing blanks kept, so text ending in spaces can match but text
// wrapped over two rows does not.
bool VtermScreen::shows(std::string_view text) const {
    for (int r = 1; r <= rows_; ++r) {
        if (full_row(r).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string VtermScreen::text() const {
    std::string all;
    for (int r = 1; r <= rows_; ++r) {
        all += row(r);
        all += '\n';
    }
    return all;
}

// Scrolled-off lines, then the rows above the cursor. The cursor's own row is left out: with the
// cursor on row 3, rows 1 and 2 are added.
std::vector<std::string> VtermScreen::transcript() const {
    std::vector<std::string> shown = scrollback_;
    for (int r = 1; r < cursor().row; ++r) {
        shown.push_back(row(r));
    }
    return shown;
}

Position VtermScreen::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.col + 1, pos.row + 1};
}

} // namespace testing_support
