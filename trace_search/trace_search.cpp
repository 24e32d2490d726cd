#include "trace_search.hpp"

#include "console.hpp"
#include "data_set.hpp"
#include "result.hpp"
#include "traced_table.hpp"

#include <cstdint>
#include <string>

using namespace console;
using namespace core;

namespace {

// The position in D, and the index where DC was found (0: not yet).
std::int32_t i = 0;
std::int32_t idx = 0;

// The loop's condition; the narration shows it from this same test.
bool loop_goes_on() { return idx == 0 && i < n; }

void print_condition_line() {
    write_text("    :: i = ");
    write_number(i);
    write_text("; idx = ");
    write_number(idx);
    end_line();
    write_text("    :: (idx = 0) and (i < ");
    write_number(n);
    write_text(") ? ");
}

void narrate_start() {
    write_text(" " + std::string(78, '='));
    end_line();
    end_line();
    write_text(" Tracing : ");
    end_line();
    end_line();
    write_text(" n = ");
    write_number(n);
    write_text("; DC = ");
    write_number(DC);
    end_line();
    end_line();
    i = 0;
    write_text(" i = ");
    write_number(i);
    write_text(" {inisialisasi i}");
    end_line();
    end_line();
    idx = 0;
    write_text(" idx = 0 { inisialisasi idx, bila idx = 0 ==> data belum ketemu}");
    end_line();
    end_line();
    write_text(" Perulangan : ");
    write_char('"');
    write_text("while (idx = 0) and (i < n) do");
    write_char('"');
    end_line();
    end_line();
}

void narrate_iteration() {
    i = i + 1;
    write_text("    == Perulangan ke-");
    write_number(i);
    end_line();
    write_text("    :: idx = ");
    write_number(idx);
    end_line();
    write_text("    :: i = i + 1 ==> i = ");
    write_number(i);
    end_line();
    end_line();
    draw_traced_table(i);
    end_line();
    write_text("    :: D[i] = DC ? ==> D[");
    write_number(i);
    write_text("] = DC ? ==> ");
    write_number(D[i]);
    write_text(" = ");
    write_number(DC);
    write_text(" ?");
    end_line();
    if (D[i] == DC) {
        idx = i;
        write_text("       => TRUE  : idx = i ==> idx = ");
    } else {
        write_text("       => FALSE :         ==> idx = ");
    }
    write_number(idx);
    end_line();
    write_text("    == Akhir Perulangan ke-");
    write_number(i);
    end_line();
    end_line();
    print_condition_line();
    write_text(loop_goes_on() ? " TRUE  ==> Perulangan berlanjut!" : "False ==> Perulangan berhenti!");
    end_line();
    end_line();
}

void narrate_result() {
    end_line();
    write_result_heading();
    if (idx == 0) {
        write_text(" >> Karena idx = 0 maka :");
    } else {
        write_text(" >> Karena idx tidak sama dengan 0 ==> idx = ");
        write_number(idx);
        write_text(", maka :");
    }
    end_line();
    write_result(idx);
}

} // namespace

void trace_search() {
    run_opening();
    narrate_start();
    print_condition_line();
    write_text(loop_goes_on() ? " TRUE  ==> Masuk pada perulangan WHILE!" : " False ==> Tidak masuk pada perulangan WHILE!");
    end_line();
    end_line();
    while (loop_goes_on()) {
        narrate_iteration();
    }
    narrate_result();
    wait_for_enter();
}
