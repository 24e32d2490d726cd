// The sequence interpreter of the cell path over any bytes, on windows of
// any size: every cell it writes or fills lies in the window, on the one
// row the call names, the cursor is only ever set to a cell of the window,
// and the attributes stay in the console's eight bits.
#include "fuzz_input.hpp"
#include "platform/sequence_interpreter.hpp"

#include <cstdlib>
#include <string_view>

namespace {

class CheckedCells final : public console::CellConsole {
public:
    explicit CheckedCells(console::Size size) : size_(size) {}

    void write_cells(console::GridPoint at, std::u16string_view text, std::uint16_t attribute) override {
        check_run(at, static_cast<long>(text.size()), attribute);
    }
    void fill_cells(console::GridPoint at, int count, std::uint16_t attribute) override {
        check_run(at, count, attribute);
    }
    void scroll_up(std::uint16_t attribute) override { check_attribute(attribute); }
    void set_cursor(console::GridPoint at) override { check_cell(at); }
    void set_attribute(std::uint16_t attribute) override { check_attribute(attribute); }

private:
    void check_cell(console::GridPoint at) const {
        if (at.x < 0 || at.x >= size_.width || at.y < 0 || at.y >= size_.height) {
            std::abort();
        }
    }
    static void check_attribute(std::uint16_t attribute) {
        if (attribute > 0xFF) {
            std::abort();
        }
    }
    void check_run(console::GridPoint at, long count, std::uint16_t attribute) const {
        check_cell(at);
        check_attribute(attribute);
        if (count < 1 || at.x + count > size_.width) {
            std::abort();
        }
    }

    console::Size size_;
};

} // namespace

// The input's first two bytes give the window's size (fuzz_input.hpp); the
// rest, pauses included as their bytes, is written in pieces split at
// every 0xFF, so that sequences are also cut between writes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzing::FuzzInput input(data, size);
    const console::Size window{input.width, input.height};
    CheckedCells cells(window);
    console::SequenceInterpreter interpreter(cells, window, static_cast<std::uint16_t>(size > 2 ? data[2] : 0x07));
    const std::string_view bytes(reinterpret_cast<const char*>(input.keys.data()), input.keys.size());
    std::size_t from = 0;
    while (from <= bytes.size()) {
        const std::size_t cut = std::min(bytes.find('\xFF', from), bytes.size());
        interpreter.write(bytes.substr(from, cut - from));
        from = cut + 1;
    }
    return 0;
}
