// Whatever a user types, the answer ends as the line editor and the number
// syntax say: a count, a line that is still being waited on, the run-time
// error, or the interrupt; never a hang, a crash or a broken terminal.
#include "cp437.hpp"
#include "program_session.hpp"

#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;

struct Outcome {
    enum class Kind { Count, Waiting, Error106, Interrupted };
    Kind kind;
    int count = 0;
};
Outcome count_of(int n) { return {Outcome::Kind::Count, n}; }
const Outcome waiting{Outcome::Kind::Waiting};
const Outcome error_106{Outcome::Kind::Error106};
const Outcome interrupted{Outcome::Kind::Interrupted};

// What a byte does typed alone at the count prompt, then Enter, and typed
// between "1" and "2", then Enter.
struct ByteOutcome {
    Outcome alone;
    Outcome within;
};

// The bytes that do something of their own.
const std::map<int, ByteOutcome> special_bytes = {
    {3, {interrupted, interrupted}}, // Ctrl+C
    {8, {waiting, count_of(2)}},     // Backspace (Ctrl+H): the 1 erased
    {127, {waiting, count_of(2)}},   // Backspace (DEL)
    {19, {waiting, count_of(2)}},    // Ctrl+S, Backspace too
    {25, {waiting, count_of(2)}},    // Ctrl+Y: the line erased, the 1 with it
    {27, {waiting, count_of(1)}},    // Esc: alone it erases the line; at once before "2" it is Alt+2, ignored
    {26, {waiting, count_of(12)}},   // Ctrl+Z: ignored
    {9, {waiting, count_of(1)}},     // Tab, a separator: the 2 is left for the next read
    {' ', {waiting, count_of(1)}},   // a separator too
    {13, {waiting, count_of(1)}},    // Enter: the line ends after the 1
    {10, {waiting, count_of(1)}},    // a line feed is Enter
};
// A byte above 127 alone is no UTF-8 character, and one cut short by the
// "2": an ignored key.
const ByteOutcome non_ascii{waiting, count_of(12)};
// Any other byte is stored, and the answer is no number.
const ByteOutcome stored{error_106, error_106};

ByteOutcome outcome_of(int b) {
    if (b >= '0' && b <= '9') {
        return {count_of(b - '0'), count_of(12)}; // within: a three-digit count, cut to 12
    }
    if (const auto found = special_bytes.find(b); found != special_bytes.end()) {
        return found->second;
    }
    return b >= 0x80 ? non_ascii : stored;
}

class HostileInput : public ProgramTest {
protected:
    // Waits for the outcome the typing must have, then ends the run.
    void expect_outcome(const Outcome& outcome, const std::string& what) {
        SCOPED_TRACE(what);
        switch (outcome.kind) {
        case Outcome::Kind::Waiting:
            // Still on the count: one more answer goes on from there.
            session().type("5\r");
            ASSERT_TRUE(session().wait_for_text(" Data yang akan dicari : ")) << screen().text();
            EXPECT_TRUE(has_row(table_rows(5).values)) << screen().text();
            finish_normally();
            break;
        case Outcome::Kind::Count:
            ASSERT_TRUE(session().wait_for_text(" Data yang akan dicari : ")) << screen().text();
            EXPECT_TRUE(has_row(table_rows(outcome.count).values)) << screen().text();
            finish_normally();
            break;
        case Outcome::Kind::Error106:
            EXPECT_EQ(finish(), testing_support::exit_status(106));
            EXPECT_TRUE(screen().shows("Runtime error 106 at 0x")) << screen().text();
            break;
        case Outcome::Kind::Interrupted:
            EXPECT_EQ(finish(), testing_support::killed_by(SIGINT));
            break;
        }
        expect_terminal_handed_back();
    }

    bool has_row(const std::string& text) {
        for (int row = 1; row <= screen().rows(); ++row) {
            if (screen().row(row) == text) {
                return true;
            }
        }
        return false;
    }

    void finish_normally() {
        session().type("1\r\r");
        EXPECT_EQ(finish(), testing_support::exit_status(0));
    }

    void start_at_count_prompt() {
        start(plain_search_path);
        ASSERT_TRUE(session().wait_for_text(" Jumlah data : "));
    }
};

std::string glyph_of(int b) {
    std::string glyph;
    console::append_glyph(glyph, static_cast<std::uint8_t>(b));
    return glyph;
}

TEST_F(HostileInput, EveryByteTypedAloneAtThePrompt) {
    for (int b = 0; b < 256; ++b) {
        start_at_count_prompt();
        session().type(std::string(1, static_cast<char>(b)) + "\r");
        const Outcome outcome = outcome_of(b).alone;
        if (outcome.kind == Outcome::Kind::Error106) {
            // A stored byte shows as its character, the bell too.
            ASSERT_TRUE(session().wait_exit().has_value());
            std::string echo = " Jumlah data : " + glyph_of(b);
            echo.erase(echo.find_last_not_of(' ') + 1);
            EXPECT_EQ(screen().row(4), echo) << "byte " << b;
        }
        expect_outcome(outcome, "byte " + std::to_string(b) + " alone");
        if (HasFailure()) {
            return;
        }
    }
}

TEST_F(HostileInput, EveryByteTypedWithinANumber) {
    for (int b = 0; b < 256; ++b) {
        start_at_count_prompt();
        session().type(std::string("1") + static_cast<char>(b) + "2\r");
        expect_outcome(outcome_of(b).within, "byte " + std::to_string(b) + " within 1_2");
        if (HasFailure()) {
            return;
        }
    }
}

TEST_F(HostileInput, APasteOf10000BytesKeeps254) {
    start_at_count_prompt();
    session().type("5" + std::string(9999, ' ') + "\r");
    expect_outcome(count_of(5), "5 and blanks");

    start_at_count_prompt();
    session().type(std::string(10000, 'x') + "\r");
    ASSERT_TRUE(session().wait_exit().has_value());
    std::string shown;
    for (int row = 4; row <= 7; ++row) { // 15 + 254 columns: four rows
        shown += screen().row(row);
    }
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 'x'), 254);
    expect_outcome(error_106, "10000 x");
}

struct Typing {
    const char* what;
    std::vector<std::string> chunks; // a pause longer than the Esc timeout between them
    Outcome outcome;
};
void PrintTo(const Typing& t, std::ostream* os) { *os << t.what; }

class HostileTyping : public HostileInput, public ::testing::WithParamInterface<Typing> {};

TEST_P(HostileTyping, EndsAsTheEditorSays) {
    start_at_count_prompt();
    for (const auto& chunk : GetParam().chunks) {
        session().type(chunk);
        session().pump_for(120ms);
    }
    session().type("\r");
    expect_outcome(GetParam().outcome, GetParam().what);
}

std::string many_parameters() {
    std::string seq = "\x1b[1";
    for (int k = 2; k <= 200; ++k) {
        seq += ";" + std::to_string(k);
    }
    return seq + "D";
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, HostileTyping,
    ::testing::Values(Typing{"Ctrl+Left with modifiers, then typing",
                             {"1\x1b[1;5D"
                              "2"},
                             count_of(2)},
                      Typing{"an overlong sequence", {"1\x1b[" + std::string(5000, '9') + "D7"}, count_of(7)},
                      Typing{"a sequence with many parameters", {"11" + many_parameters() + "0"}, count_of(10)},
                      Typing{"a sequence cut short by a pause", {"3\x1b[", "D"}, error_106},
                      Typing{"a sequence cut short by Enter", {"3\x1b[1;"}, count_of(3)},
                      Typing{"sequences interleaved with text",
                             {"9\x1b[D"
                              "1\x1b[H\x1b[F"
                              "0"},
                             count_of(10)},
                      Typing{"unknown sequences",
                             {"1\x1b[3~\x1b[A\x1bOP\x1b[<0;3;4M\x1b[[A"
                              "1"},
                             count_of(11)},
                      Typing{"invalid UTF-8",
                             {"1\xff\xfe\xc3"
                              "1\xe2\x82"},
                             count_of(11)},
                      Typing{"UTF-8 of a code page 437 byte", {"\xc3\xa9"}, error_106},
                      Typing{"Esc at once followed by a letter", {"7\x1bx"}, count_of(7)},
                      Typing{"Esc on its own", {"7", "\x1b", "8"}, count_of(8)},
                      Typing{"Esc twice", {"7\x1b\x1b", "8"}, count_of(8)},
                      Typing{"Ctrl+backslash, Ctrl+Z, Ctrl+S and Ctrl+Q reach the editor",
                             {"4\x1c\x1a\x13\x13"
                              "9"},
                             count_of(9)}));

TEST_F(HostileInput, KeysArrivingOneByteAtATime) {
    start_at_count_prompt();
    session().type_slowly("1\x1b[D6", 5ms); // gaps shorter than the Esc timeout
    session().type("\r");
    expect_outcome(count_of(6), "Left byte by byte");

    start_at_count_prompt();
    session().type("1\x1b");
    session().pump_for(150ms); // longer: a lone Esc
    session().type_slowly("[D\r", 5ms);
    expect_outcome(error_106, "Esc, a pause, then [D");
}

} // namespace
} // namespace e2e
