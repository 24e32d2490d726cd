#include "run_time_error.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace {

struct ReportCase {
    int code;
    std::uintptr_t at;
    std::uintptr_t returned_to;
    std::string_view line_end;
    std::string lines;
};
void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << "code " << c.code << " at " << std::hex << c.at << " returning to " << c.returned_to << std::dec
        << (c.line_end == "\r\n" ? " (CR LF)" : " (LF)");
}

class RunTimeErrorLines : public ::testing::TestWithParam<ReportCase> {};

TEST_P(RunTimeErrorLines, GiveTheCodeTheAddressTwiceAndTheReturn) {
    const ReportCase& c = GetParam();
    EXPECT_EQ(console::run_time_error_lines(c.code, c.at, c.returned_to, c.line_end), c.lines);
}

const ReportCase cases[] = {
    // Eight digits, leading zeros kept.
    {106, 0x1234, 0x56, "\n", "Runtime error 106 at 0x00001234\n  0x00001234\n  0x00000056\n\n"},
    // Uppercase digits, every one of the sixteen.
    {200, 0x89ABCDEF, 0x01234567, "\n", "Runtime error 200 at 0x89ABCDEF\n  0x89ABCDEF\n  0x01234567\n\n"},
    {2, 0xFFFFFFFF, 0, "\n", "Runtime error 2 at 0xFFFFFFFF\n  0xFFFFFFFF\n  0x00000000\n\n"},
    // Every line, the empty one too, ended as the platform ends them.
    {106, 0x00401A2B, 0x004013C0, "\r\n", "Runtime error 106 at 0x00401A2B\r\n  0x00401A2B\r\n  0x004013C0\r\n\r\n"},
    // The same address twice where the error came before the main routine.
    {106, 0x10, 0x10, "\n", "Runtime error 106 at 0x00000010\n  0x00000010\n  0x00000010\n\n"},
};
INSTANTIATE_TEST_SUITE_P(Cases, RunTimeErrorLines, ::testing::ValuesIn(cases));

// An offset beyond 32 bits (on a 64-bit system) keeps its low eight digits.
TEST(RunTimeErrorLinesWide, KeepTheLowEightDigits) {
    if constexpr (sizeof(std::uintptr_t) > 4) {
        const auto wide = static_cast<std::uintptr_t>(0x7F12ULL << 32U | 0x0BADF00DULL);
        EXPECT_EQ(console::run_time_error_lines(106, wide, wide + 1, "\n"),
                  "Runtime error 106 at 0x0BADF00D\n  0x0BADF00D\n  0x0BADF00E\n\n");
    } else {
        GTEST_SKIP() << "addresses here have 32 bits";
    }
}

} // namespace
