#include "generator.hpp"

#include <cmath>

namespace core {

// Every product below stays under 2^32, so 32-bit unsigned arithmetic is
// exact.
void Generator::set_up_if_needed() {
    if (!fresh_ && seed_ == last_seed_) {
        return;
    }
    fresh_ = false;
    last_seed_ = seed_;
    seed_ %= 1000003U;
    const std::uint32_t a = set_up_draw(65000);
    const std::uint32_t b = set_up_draw(65000);
    s2_ = (a * b) % 600011U;
    const std::uint32_t c = set_up_draw(65000);
    const std::uint32_t d = set_up_draw(65000);
    s3_ = (c * d) % 765241U;
}

std::uint32_t Generator::set_up_draw(std::uint32_t limit) {
    set_up_if_needed();
    seed_ = ((seed_ + 1U) * 998U) % 1000003U;
    last_seed_ = seed_;
    return limit == 0 ? 0 : seed_ % limit;
}

double Generator::real_draw() {
    set_up_if_needed();
    seed_ = ((seed_ + 1U) * 706U) % 500009U;
    last_seed_ = seed_;
    s2_ = ((s2_ + 1U) * 774U) % 600011U;
    s3_ = ((s3_ + 1U) * 871U) % 765241U;
    const double sum = seed_ / 500009.0 + s2_ / 600011.0 + s3_ / 765241.0;
    return sum - std::floor(sum);
}

std::int32_t Generator::draw(std::int32_t limit) { return static_cast<std::int32_t>(real_draw() * limit); }

} // namespace core
