/*
 * Pins the generator's numbers: twelve exact values from a new object, then a hundred draws in
 * which two new objects agree and the values stay within 0 to 98.
 */
#include "generator.hpp"

#include <gtest/gtest.h>

#include <vector>

TEST(Generator, DrawsTheFixedSequenceFromItsStartingState) {
    core::Generator generator;
    std::vector<std::int32_t> values;
    values.reserve(12);
    for (int k = 0; k < 12; ++k) {
        values.push_back(generator.draw(99));
    }
    EXPECT_EQ(values, (std::vector<std::int32_t>{70, 50, 6, 77, 37, 12, 94, 75, 81, 58, 75, 47}));
}

TEST(Generator, EveryGeneratorStartsTheSame) {
    core::Generator first;
    core::Generator second;
    for (int k = 0; k < 100; ++k) {
        const auto value = first.draw(99);
        ASSERT_EQ(value, second.draw(99));
        ASSERT_GE(value, 0);
        ASSERT_LT(value, 99);
    }
}
