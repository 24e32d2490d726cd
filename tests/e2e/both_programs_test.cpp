// What both programs do alike: the run-time error, redirected standard
// streams, no terminal, and handing the terminal back on every way out.
#include "built_paths.hpp"
#include "program_session.hpp"
#include "text_patterns.hpp"

#include <array>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace e2e {
namespace {

// Tall enough that the whole narration fits without scrolling.
RunOptions tall(RunOptions options = {}) {
    options.rows = 200;
    return options;
}

class BothPrograms : public ProgramTest, public ::testing::WithParamInterface<Program> {
protected:
    [[nodiscard]] static const std::string& program() { return GetParam().path; }
};

// The function and source line that addr2line names for an address in the
// program file.
std::string source_line_of(const std::string& program, const std::string& address) {
    const std::string command = "addr2line -f -C -e " + program + " 0x" + address;
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) { // NOLINT(cert-env33-c): a fixed tool on a test's own file
        std::array<char, 512> buf{};
        while (std::fgets(buf.data(), static_cast<int>(buf.size()), pipe) != nullptr) {
            out += buf.data();
        }
        ::pclose(pipe);
    }
    return out;
}

bool has_debug_lines(const std::string& program) {
    std::ifstream in(program, std::ios::binary);
    const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return contents.find(".debug_line") != std::string::npos;
}

std::string line_of_file(const std::string& path, int number) {
    std::ifstream in(path);
    std::string line;
    for (int k = 0; k < number && std::getline(in, line); ++k) {
    }
    return line;
}

using testing_support::address_after;
using testing_support::address_line_lead;
using testing_support::error_line_lead;

bool error_line(std::string_view row) { return address_after(row, error_line_lead).has_value(); }

// "PATH/console.cpp:LINE" in addr2line's answer: the path and the line.
std::optional<std::pair<std::string, int>> console_source(const std::string& where) {
    constexpr std::string_view file = "console.cpp:";
    const std::size_t found = where.find(file);
    if (found == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t blank = where.find_last_of(" \t\n", found);
    const std::size_t path = blank == std::string::npos ? 0 : blank + 1;
    const std::size_t digits = found + file.size();
    if (path == found || digits >= where.size() || std::isdigit(static_cast<unsigned char>(where[digits])) == 0) {
        return std::nullopt;
    }
    return std::pair{where.substr(path, digits - 1 - path), std::stoi(where.substr(digits))};
}

TEST_P(BothPrograms, AnAnswerThatIsNotANumberStopsWithRunTimeError106) {
    start(program(), tall());
    open_with_count("12");
    session().type("abc\r");
    EXPECT_EQ(finish(), testing_support::exit_status(106));

    EXPECT_EQ(screen().row(11), " Data yang akan dicari : abc");
    const std::string rows[] = {screen().row(12), screen().row(13), screen().row(14)};
    const auto at = address_after(rows[0], error_line_lead);
    const auto same = address_after(rows[1], address_line_lead);
    const auto caller = address_after(rows[2], address_line_lead);
    ASSERT_TRUE(at) << screen().text();
    ASSERT_TRUE(same) << rows[1];
    ASSERT_TRUE(caller) << rows[2];
    EXPECT_EQ(*same, *at);
    EXPECT_NE(*caller, *at);
    EXPECT_EQ(screen().row(15), "");
    EXPECT_EQ(screen().cursor(), (testing_support::Position{1, 16}));

    // The lines are in the terminal's own colours, the screen above is kept.
    EXPECT_EQ(screen().cell(1, 12).bg, -1);
    EXPECT_EQ(screen().cell(1, 12).fg, -1);
    expect_normal_colours(1, 11);
    expect_terminal_handed_back();

    // The first address names the failing read's check in the program file:
    // its function by the symbol table, and with debugging information its
    // source line too.
    const std::string where = source_line_of(program(), *at);
    EXPECT_NE(where.find("read_number_line"), std::string::npos) << where;
    if (!has_debug_lines(program())) {
        return;
    }
    // The programs name the source tree /usr/src/sequential-search-VERSION
    // (the top CMakeLists.txt), and a source by its path from the folder
    // it was compiled in (.../build/dev/console/../../../console/console.cpp):
    // here, the source tree itself.
    const auto location = console_source(where);
    ASSERT_TRUE(location) << where;
    std::string source = location->first;
    const std::string name = std::string(built_paths::source_name) + "/";
    if (source.starts_with(name)) {
        source = std::string(built_paths::source_dir) + "/" + source.substr(name.size());
    } else if (source.front() != '/') {
        source = std::string(built_paths::source_dir) + "/" + source;
    }
    source = std::filesystem::path(source).lexically_normal().string();
    EXPECT_NE(line_of_file(source, location->second).find("run_time_error(106"), std::string::npos)
        << where << " read as " << source;
}

TEST_P(BothPrograms, ABadCountStopsAtOnce) {
    start(program());
    ASSERT_TRUE(session().wait_for_text(" Jumlah data : "));
    session().type("0x1F\r");
    EXPECT_EQ(finish(), testing_support::exit_status(106));
    EXPECT_EQ(screen().row(4), " Jumlah data : 0x1F");
    EXPECT_TRUE(error_line(screen().row(5))) << screen().text();
}

TEST_P(BothPrograms, ReadsAnswersFromAStandardInputThatIsNotATerminal) {
    start(program(), tall(piped("12\r\n75\n\n")));
    EXPECT_EQ(finish(), testing_support::exit_status(0));
    EXPECT_EQ(screen().row(4), " Jumlah data : 12");
    EXPECT_EQ(screen().row(11), " Data yang akan dicari : 75");
    const int last = screen().cursor().row - 2;
    EXPECT_EQ(screen().row(last), "    :: Data ditemukan pada indeks ke-8") << screen().text();
    EXPECT_EQ(screen().row(last + 1), "");
    expect_terminal_handed_back();
}

TEST_P(BothPrograms, TheEndOfStandardInputIsRunTimeError106) {
    start(program(), piped("12\n"));
    EXPECT_EQ(finish(), testing_support::exit_status(106));
    EXPECT_EQ(screen().row(11), " Data yang akan dicari :");
    EXPECT_TRUE(error_line(screen().row(12))) << screen().text();
    expect_terminal_handed_back();
}

TEST_P(BothPrograms, KeepTheDialogueOnTheTerminalWhenStandardOutputIsAFile) {
    start(program(), tall(stdout_to_file()));
    open_with_count("6");
    answer_search_value("6");
    EXPECT_TRUE(screen().shows("    :: Data ditemukan pada indeks ke-3"));
    session().type("\r");
    EXPECT_EQ(finish(), testing_support::exit_status(0));
    EXPECT_EQ(direct().stdout_contents(), "");
    expect_terminal_handed_back();
}

TEST_P(BothPrograms, WithoutATerminalSaySoAndEndWithStatus1) {
    const auto run = testing_support::run_without_terminal(launch_command(program()));
    EXPECT_EQ(run.ending, testing_support::exit_status(1));
    EXPECT_EQ(run.err, "No way to get the console handle\r\n");
    EXPECT_EQ(run.out, "");
}

TEST_P(BothPrograms, CtrlCInterruptsAndHandsTheTerminalBack) {
    start(program());
    open_with_count("12");
    session().type("\x03");
    EXPECT_EQ(finish(), testing_support::killed_by(SIGINT));
    expect_terminal_handed_back();
}

// GNU screen by default, and other terminals, fill erased and scrolled-in
// cells with their own colours rather than the current ones.
TEST_P(BothPrograms, PaintEveryCellOnATerminalThatErasesInItsOwnColours) {
    const bool traced = program() == trace_search_path;
    for (const auto& [count, value] : {std::pair{12, 75}, std::pair{0, 5}}) {
        SCOPED_TRACE("count " + std::to_string(count) + ", value " + std::to_string(value));
        RunOptions options; // 80 x 25: the trace of 12 items scrolls
        options.erase = testing_support::Erase::OwnColours;
        start(program(), options);
        open_with_count(std::to_string(count));
        answer_search_value(std::to_string(value));
        // plain_search shows no redraw: its value rows have nothing highlighted.
        expect_value_row_colours(traced ? highlighted_columns(count, value) : std::set<int>{},
                                 screen().scrollback().empty());
        if (HasFailure()) {
            return;
        }
        // Terminals that draw the cursor in its cell's foreground show it.
        const auto at = screen().cursor();
        EXPECT_EQ(screen().cell(at.col, at.row).fg, 0);
        session().type("\r");
        EXPECT_EQ(finish(), testing_support::exit_status(0));
        const auto after = screen().cursor();
        EXPECT_EQ(screen().cell(after.col, after.row).fg, 0);
        EXPECT_EQ(screen().cell(after.col, after.row).bg, 7);
    }
}

// The echo is the line that is read, whatever was typed.
struct EchoKeys {
    std::string typed;
    std::string prompt_row; // the answer's row once they are taken
};
struct EchoCase {
    const char* what;
    std::vector<EchoKeys> keys; // typed in turn, each once those before are taken
    int count;
};
const EchoCase echo_cases[] = {
    {"a bell then Backspace", {{"1\a\x7f\r", " Jumlah data : 1"}}, 1},
    {"a wrapped answer erased by Esc",
     {{std::string(70, '1'), " Jumlah data : " + std::string(65, '1')},
      {"\x1b", " Jumlah data :"},
      {"7\r", " Jumlah data : 7"}},
     7},
    {"Home back to the first row of a wrapped answer",
     {{"9" + std::string(69, ' ') + "\x1b[H3\r", " Jumlah data : 3"}},
     3},
};

TEST_P(BothPrograms, EchoTheAnswerThatIsRead) {
    for (const auto& c : echo_cases) {
        SCOPED_TRACE(c.what);
        start(program(), tall());
        ASSERT_TRUE(session().wait_for_text(" Jumlah data : "));
        for (const auto& keys : c.keys) {
            session().type(keys.typed);
            // Taken: the program has read them all, shows what they did and
            // waits for the next key. After a lone Esc it waits too, for the
            // rest of a sequence, before the Esc erases the answer: the row
            // tells the two waits apart.
            ASSERT_TRUE(session().wait_until([&] {
                return screen().row(4) == keys.prompt_row && session().unread_input() == 0 &&
                       session().waiting_for_key();
            })) << session().process_state()
                << "\n"
                << screen().text();
        }
        ASSERT_TRUE(session().wait_for_text(" Data yang akan dicari : ")) << screen().text();
        EXPECT_EQ(screen().row(4), c.keys.back().prompt_row) << screen().text();
        EXPECT_TRUE(screen().shows(table_rows(c.count).values)) << screen().text();
        // Nothing else of the answer is left on the row below.
        EXPECT_EQ(screen().row(5), "") << screen().text();
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, BothPrograms, ::testing::ValuesIn(programs), program_name);

// The run-time error on each kind of standard output that is not the
// terminal: its lines go into a file, or are lost on a closed output or a
// pipe that nobody reads; the status is 106 all the same, and the terminal
// keeps the dialogue without them.
struct OutputCase {
    Program program;
    const char* kind;
    testing_support::Output output;
    bool error_lines_kept;
};
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.program.name << ", " << c.kind; }
std::string output_case_name(const ::testing::TestParamInfo<OutputCase>& info) {
    return std::string(info.param.program.name) + "_" + info.param.kind;
}

class RunTimeErrorOutput : public ProgramTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(RunTimeErrorOutput, GoesToStandardOutputWithStatus106) {
    RunOptions options;
    options.output = GetParam().output;
    start(GetParam().program.path, options);
    open_with_count("3");
    session().type("nope\r");
    EXPECT_EQ(finish(), testing_support::exit_status(106));
    EXPECT_EQ(screen().row(11), " Data yang akan dicari : nope");
    EXPECT_EQ(screen().row(12), "") << screen().text();
    if (GetParam().error_lines_kept) {
        EXPECT_TRUE(testing_support::error_report(direct().stdout_contents(), "\n")) << direct().stdout_contents();
    }
    expect_terminal_handed_back();
}

std::vector<OutputCase> output_cases() {
    std::vector<OutputCase> cases;
    for (const auto& p : programs) {
        cases.push_back({p, "file", testing_support::Output::File, true});
        cases.push_back({p, "closed", testing_support::Output::Closed, false});
        cases.push_back({p, "broken_pipe", testing_support::Output::BrokenPipe, false});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Outputs, RunTimeErrorOutput, ::testing::ValuesIn(output_cases()), output_case_name);

// The lowest real-time signal the cases send. qemu's user-mode emulator
// hands a host real-time signal N to the program as N - 2, so that there
// the first three land on those that the program's own C library keeps and
// that the program cannot catch.
const int lowest_rt = launched_by_qemu ? SIGRTMIN + 3 : SIGRTMIN + 1;

struct SignalCase {
    Program program;
    int signal;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.program.name << ", signal " << c.signal; }
std::string signal_case_name(const ::testing::TestParamInfo<SignalCase>& info) {
    const int sig = info.param.signal;
    // The lowest real-time case has one name natively and under qemu: ctest
    // runs each case by the name that the native listing gave it.
    const std::string name = sig == SIGRTMAX ? "RTMAX" : sig == lowest_rt ? "lowest_RT" : sigabbrev_np(sig);
    return std::string(info.param.program.name) + "_" + name;
}

class Signals : public ProgramTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(Signals, EndTheProgramByTheSignalWithTheTerminalHandedBack) {
    if (launched_by_qemu && GetParam().signal == lowest_rt) {
        std::cout << "under qemu: SIGRTMIN+3, which the program receives as its first real-time signal, "
                     "instead of SIGRTMIN+1\n";
    }
    start(GetParam().program.path);
    open_with_count("12");
    session().send_signal(GetParam().signal);
    EXPECT_EQ(finish(), testing_support::killed_by(GetParam().signal));
    expect_terminal_handed_back();
}

std::vector<SignalCase> signal_cases() {
    std::vector<SignalCase> cases;
    for (const auto& p : programs) {
        // Every signal whose default action ends a process, and that a
        // process can catch (the C library may keep the first real-time
        // signals for itself).
        for (const int sig : {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1,   SIGUSR2, SIGVTALRM,
                              SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS,  SIGTRAP, SIGIO,     SIGPWR,  SIGSTKFLT,
                              SIGILL,  SIGABRT, SIGBUS,  SIGFPE,  SIGSEGV, lowest_rt, SIGRTMAX}) {
            cases.push_back({p, sig});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AtAPrompt, Signals, ::testing::ValuesIn(signal_cases()), signal_case_name);

} // namespace
} // namespace e2e
