#include "trace_search.hpp"

#include "console.hpp"
#include "data_set.hpp"
#include "result.hpp"
#include "traced_table.hpp"

#include <cstdint>
#include <string>

using namespace console;
using namespace core;

// Every row of the narration is put together first and written with its
// line end in one output call.
namespace {

// The position in D, and the index where DC was found (0: not yet).
std::int32_t i = 0;
std::int32_t idx = 0;

// A number as write_number shows it.
std::string text(std::int32_t value) { return std::to_string(value); }

// The loop's condition; the narration shows it from this same test.
bool loop_goes_on() { return idx == 0 && i < n; }

void print_condition_line() {
    write_line("    :: i = " + text(i) + "; idx = " + text(idx));
    write_text("    :: (idx = 0) and (i < " + text(n) + ") ? ");
}

void narrate_start() {
    write_line(" " + std::string(78, '='));
    end_line();
    write_line(" Tracing : ");
    end_line();
    write_line(" n = " + text(n) + "; DC = " + text(DC));
    end_line();
    i = 0;
    write_line(" i = " + text(i) + " {inisialisasi i}");
    end_line();
    idx = 0;
    write_line(" idx = 0 { inisialisasi idx, bila idx = 0 ==> data belum ketemu}");
    end_line();
    write_line(" Perulangan : \"while (idx = 0) and (i < n) do\"");
    end_line();
}

void narrate_iteration() {
    i = i + 1;
    write_line("    == Perulangan ke-" + text(i));
    write_line("    :: idx = " + text(idx));
    write_line("    :: i = i + 1 ==> i = " + text(i));
    end_line();
    draw_traced_table(i);
    end_line();
    write_line("    :: D[i] = DC ? ==> D[" + text(i) + "] = DC ? ==> " + text(D[i]) + " = " + text(DC) + " ?");
    if (D[i] == DC) {
        idx = i;
        write_line("       => TRUE  : idx = i ==> idx = " + text(idx));
    } else {
        write_line("       => FALSE :         ==> idx = " + text(idx));
    }
    write_line("    == Akhir Perulangan ke-" + text(i));
    end_line();
    print_condition_line();
    write_line(loop_goes_on() ? " TRUE  ==> Perulangan berlanjut!" : "False ==> Perulangan berhenti!");
    end_line();
}

void narrate_result() {
    end_line();
    write_result_heading();
    if (idx == 0) {
        write_line(" >> Karena idx = 0 maka :");
    } else {
        write_line(" >> Karena idx tidak sama dengan 0 ==> idx = " + text(idx) + ", maka :");
    }
    write_result(idx);
}

} // namespace

void trace_search() {
    run_opening();
    narrate_start();
    print_condition_line();
    write_line(loop_goes_on() ? " TRUE  ==> Masuk pada perulangan WHILE!"
                              : " False ==> Tidak masuk pada perulangan WHILE!");
    end_line();
    while (loop_goes_on()) {
        narrate_iteration();
    }
    narrate_result();
    wait_for_enter();
}
