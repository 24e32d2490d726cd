#include "plain_search.hpp"

#include "console.hpp"
#include "opening.hpp"
#include "result.hpp"

#include <cstdint>

using namespace console;
using namespace core;

namespace {

// Elements examined so far, and the index where DC was found (0: not yet).
std::int32_t i = 0;
std::int32_t idx = 0;

void sequential_search() {
    i = 0;
    idx = 0;
    while (idx == 0 && i < n) {
        i = i + 1;
        if (D[i] == DC) {
            idx = i;
        }
    }
}

} // namespace

void plain_search() {
    run_opening();
    sequential_search();
    write_result_heading();
    write_result(idx);
    wait_for_enter();
}
