// The whole-number syntax of the answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace console {

// The whole-number syntax: optional '+' or '-', optional '$' (base 16) or
// '%' (base 2), then one or more digits of the base. Decimal must fit a
// signed 32-bit value; the other bases give up to 32 bits taken as the
// signed value with those bits, which '-' negates in 32-bit arithmetic.
std::optional<std::int32_t> parse_number(std::string_view token);

} // namespace console
