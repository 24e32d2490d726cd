/*
 * Reads one answer in a single pass: sign, base mark, then digits added up in 64 bits and held
 * against a limit that depends on base and sign.
 */
#include "number_syntax.hpp"

#include <cstdint>

namespace console {
namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    // Higher than both letters' and digits' values, so it fails the test in every base.
    return 99;
}

} // namespace

std::optional<std::int32_t> parse_number(std::string_view token) {
    std::size_t at = 0;
    bool negative = false;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
        negative = token[at] == '-';
        ++at;
    }
    std::uint64_t base = 10;
    if (at < token.size() && (token[at] == '$' || token[at] == '%')) {
        base = token[at] == '$' ? 16 : 2;
        ++at;
    }
    if (at == token.size()) {
        return std::nullopt;
    }
    // Decimal reaches one further below zero: -2147483648 passes, 2147483648 does not.
    const std::uint64_t limit = base == 10 ? (negative ? 2147483648ULL : 2147483647ULL) : 0xFFFFFFFFULL;
    std::uint64_t value = 0;
    for (; at < token.size(); ++at) {
        const auto digit = static_cast<std::uint64_t>(digit_value(token[at]));
        if (digit >= base) {
            return std::nullopt;
        }
        value = value * base + digit;
        // Checked after each digit, so value cannot overflow 64 bits however long the token is.
        if (value > limit) {
            return std::nullopt;
        }
    }
    // Negation in 32-bit arithmetic: wraps for the most negative value.
    auto bits = static_cast<std::uint32_t>(value);
    if (negative) {
        // -$1 becomes 0xFFFFFFFF, which is -1; -$FFFFFFFF becomes 1.
        bits = 0U - bits;
    }
    return static_cast<std::int32_t>(bits);
}

} // namespace console
