// The number reader: read_number over any typed lines, and the number
// syntax against a second, independent reading of it.
#include "fuzz_input.hpp"
#include "line_input.hpp"
#include "number_syntax.hpp"
#include "screen.hpp"

#include <charconv>
#include <optional>

namespace {

// Takes one optional sign, then one optional base mark, $ for 16 or % for 2, and leaves the digits
// to from_chars; any other form gives nothing.
std::optional<std::int32_t> reference_reading(std::string_view token) {
    bool negative = false;
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        negative = token[0] == '-';
        token.remove_prefix(1);
    }
    int base = 10;
    if (!token.empty() && (token[0] == '$' || token[0] == '%')) {
        base = token[0] == '$' ? 16 : 2;
        token.remove_prefix(1);
    }
    // Refuses a token with no digits left, such as "-" or "$", and a second sign, as in "--5" or
    // "$-1".
    if (token.empty() || token[0] == '+' || token[0] == '-') {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value, base);
    // from_chars stops without an error at the first character that is no digit, so "12x" is
    // caught by end alone.
    if (error != std::errc{} || end != token.data() + token.size()) {
        return std::nullopt;
    }
    if (base == 10) {
        // The negative side reaches one further: -2147483648 fits, 2147483648 does not.
        if (value > (negative ? 2147483648ULL : 2147483647ULL)) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                                  : static_cast<std::int64_t>(value));
    }
    if (value > 0xFFFFFFFFULL) {
        return std::nullopt;
    }
    const auto bits = static_cast<std::uint32_t>(value);
    // Hex and binary digits give the 32 bits themselves: $FFFFFFFF is -1, and -$FFFFFFFF wraps
    // round to 1.
    return static_cast<std::int32_t>(negative ? 0U - bits : bits);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view token(reinterpret_cast<const char*>(data), size);
    if (console::parse_number(token) != reference_reading(token)) {
        std::abort();
    }

    const fuzzing::FuzzInput input(data, size);
    fuzzing::FuzzTerminal terminal(input);
    console::Screen screen(terminal, {input.width, input.height});
    console::LineInput reader(screen, terminal);
    // The bound is inclusive so that an empty input still gets the one read that finds its end.
    for (std::size_t reads = 0; reads <= size; ++reads) {
        if (!reader.read_number() && reader.line().empty()) {
            return 0; // the input has ended
        }
    }
    std::abort(); // more numbers than bytes: the reader must have looped
}
