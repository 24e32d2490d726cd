#include "trace_search.hpp"

#include "console.hpp"
#include "opening.hpp"
#include "result.hpp"
#include "traced_table.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>

using namespace console;
using namespace core;

// The rows of the narration that follow each other with nothing between
// them (no input, no redraw) are put together first and written, each with
// its line end, in one output call.
namespace {

// The position in D, and the index where DC was found (0: not yet).
std::int32_t i = 0;
std::int32_t idx = 0;

// The rows, each with its line end, in one output call; "" is a blank row.
void write_rows(std::initializer_list<std::string> rows) {
    std::string all;
    for (const auto& row : rows) {
        all += row;
        all += "\r\n";
    }
    write_text(all);
}

// The loop's condition; the narration shows it from this same test.
bool loop_goes_on() { return idx == 0 && i < n; }

// The two rows, the second without its line end, in one output call.
void print_condition_line() {
    write_text("    :: i = " + std::to_string(i) + "; idx = " + std::to_string(idx) + "\r\n    :: (idx = 0) and (i < " +
               std::to_string(n) + ") ? ");
}

void narrate_start() {
    const std::string rule = " " + std::string(78, '=');
    const std::string counts = " n = " + std::to_string(n) + "; DC = " + std::to_string(DC);
    i = 0;
    const std::string start_of_i = " i = " + std::to_string(i) + " {inisialisasi i}";
    idx = 0;
    write_rows({rule, "", " Tracing : ", "", counts, "", start_of_i, "",
                " idx = 0 { inisialisasi idx, bila idx = 0 ==> data belum ketemu}", "",
                " Perulangan : \"while (idx = 0) and (i < n) do\"", ""});
}

void narrate_iteration() {
    i = i + 1;
    write_rows({"    == Perulangan ke-" + std::to_string(i), "    :: idx = " + std::to_string(idx),
                "    :: i = i + 1 ==> i = " + std::to_string(i), ""});
    draw_traced_table(i);
    const std::string comparison = "    :: D[i] = DC ? ==> D[" + std::to_string(i) + "] = DC ? ==> " +
                                   std::to_string(D[i]) + " = " + std::to_string(DC) + " ?";
    std::string outcome;
    if (D[i] == DC) {
        idx = i;
        outcome = "       => TRUE  : idx = i ==> idx = " + std::to_string(idx);
    } else {
        outcome = "       => FALSE :         ==> idx = " + std::to_string(idx);
    }
    write_rows({"", comparison, outcome, "    == Akhir Perulangan ke-" + std::to_string(i), ""});
    print_condition_line();
    write_rows({loop_goes_on() ? " TRUE  ==> Perulangan berlanjut!" : "False ==> Perulangan berhenti!", ""});
}

void narrate_result() {
    end_line();
    write_result_heading();
    if (idx == 0) {
        write_line(" >> Karena idx = 0 maka :");
    } else {
        write_line(" >> Karena idx tidak sama dengan 0 ==> idx = " + std::to_string(idx) + ", maka :");
    }
    write_result(idx);
}

} // namespace

void trace_search() {
    run_opening();
    narrate_start();
    print_condition_line();
    write_rows(
        {loop_goes_on() ? " TRUE  ==> Masuk pada perulangan WHILE!" : " False ==> Tidak masuk pada perulangan WHILE!",
         ""});
    while (loop_goes_on()) {
        narrate_iteration();
    }
    narrate_result();
    wait_for_enter();
}
