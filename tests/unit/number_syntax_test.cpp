/*
 * Checks console::parse_number against a table that pairs each token with the 32-bit value it must
 * give, or with nullopt where the token must be refused as a whole. One parameterised test runs
 * once per row.
 */
#include "number_syntax.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct SyntaxCase {
    std::string token;
    std::optional<std::int32_t> value;
};
void PrintTo(const SyntaxCase& c, std::ostream* os) { *os << "\"" << c.token << "\""; }

class NumberSyntax : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(NumberSyntax, ConvertsTheWholeTokenOrNothing) {
    EXPECT_EQ(console::parse_number(GetParam().token), GetParam().value) << "token \"" << GetParam().token << '"';
}

// Decimals stop at the signed range, but $ and % digits may fill all 32 bits and are read as two's
// complement: $FFFFFFFF is -1, and a minus sign negates that, so -$FFFFFFFF is 1. Leading zeros
// don't count: $000000001 is 1, while $100000000 needs 33 bits and is refused.
const SyntaxCase cases[] = {
    {"5", 5},
    {"0", 0},
    {"007", 7},
    {"+7", 7},
    {"-7", -7},
    {"-0", 0},
    {"2147483647", 2147483647},
    {"-2147483648", INT32_MIN},
    {"2147483648", std::nullopt},
    {"+2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"$1F", 31},
    {"$1f", 31},
    {"$aBc", 0xABC},
    {"%101", 5},
    {"%0", 0},
    {"-$10", -16},
    {"+$10", 16},
    {"$FFFFFFFF", -1},
    {"$80000000", INT32_MIN},
    {"-$80000000", INT32_MIN},
    {"-$FFFFFFFF", 1},
    {"$000000001", 1},
    {"$100000000", std::nullopt},
    {"%11111111111111111111111111111111", -1},
    {"%111111111111111111111111111111111", std::nullopt},
    {"", std::nullopt},
    {"-", std::nullopt},
    {"+", std::nullopt},
    {"$", std::nullopt},
    {"%", std::nullopt},
    {"-$", std::nullopt},
    {"12abc", std::nullopt},
    {"0x1F", std::nullopt},
    {"1.5", std::nullopt},
    {"1e3", std::nullopt},
    {"+-5", std::nullopt},
    {"--5", std::nullopt},
    {"$-5", std::nullopt},
    {"$G", std::nullopt},
    {"%2", std::nullopt},
    {"1F", std::nullopt},
    {"1,000", std::nullopt},
    {"\x80", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Tokens, NumberSyntax, ::testing::ValuesIn(cases));

} // namespace
