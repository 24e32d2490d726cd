// The pseudo-random generator that fills the data set. Its state starts the
// same on every run and is never seeded from outside, so every run draws
// the same sequence.
#pragma once

#include <cstdint>

namespace core {

class Generator {
public:
    // A whole number from 0 to limit - 1.
    std::int32_t draw(std::int32_t limit);

private:
    void set_up_if_needed();
    std::uint32_t set_up_draw(std::uint32_t limit);
    double real_draw();

    std::uint32_t seed_ = 0;
    std::uint32_t s2_ = 0;
    std::uint32_t s3_ = 0;
    std::uint32_t last_seed_ = 0;
    bool fresh_ = true;
};

} // namespace core
