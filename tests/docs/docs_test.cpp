// The documents: every link of the README and of doc/*.md leads somewhere,
// and every program text that the guides' tables quote stands on a screen
// that the end-to-end tests check against real runs (tests/e2e/expected).
#include "built_paths.hpp"
#include "markdown.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct AnchorCase {
    const char* heading;
    const char* anchor;
};

TEST(Markdown, AHeadingsAnchorIsItsWordsInLowerCaseJoinedByHyphens) {
    // Marks such as the comma, the colon and the backtick vanish, while a blank becomes a hyphen
    // and an underscore or hyphen stays: "(2 cores)" ends as 2-cores.
    const std::vector<AnchorCase> cases = {
        {"Download and run", "download-and-run"},
        {"Job control, signals and piped input", "job-control-signals-and-piped-input"},
        {"Halaman web: di peramban, di ponsel, di situs kursus", "halaman-web-di-peramban-di-ponsel-di-situs-kursus"},
        {"`plain_search`, line by line", "plain_search-line-by-line"},
        {"Raspberry Pi and ARM Linux", "raspberry-pi-and-arm-linux"},
        {"The round that finds it, and the result", "the-round-that-finds-it-and-the-result"},
        {"CI and the benchmark (2 cores)", "ci-and-the-benchmark-2-cores"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(markdown::anchor_of(c.heading), c.anchor) << c.heading;
    }
}

TEST(Markdown, HeadingsInCodeAreNoneAndARepeatedOneIsNumbered) {
    // The second Answers gets -1 although its level differs. The fenced line, the one with no
    // blank after # and the one with seven marks give nothing, and the last heading loses its link
    // target and its closing marks.
    const auto anchors = markdown::anchors_of("# Guide\n\n## Answers\n\n```\n## Not a heading\n```\n"
                                              "### Answers\n#No blank\n####### Seven\n## [Linked](x.md) title ##\n");
    EXPECT_EQ(anchors, (std::set<std::string>{"guide", "answers", "answers-1", "linked-title"}));
}

struct LinksCase {
    const char* text;
    std::vector<std::string> targets;
};

TEST(Markdown, LinksAreFoundOutsideCodeOnly) {
    // An unmatched backtick must not hide the links after it, and a title or angle brackets must
    // not end up in the target. In m(n).md the inner parentheses balance, so the first closing one
    // is not the end.
    const std::vector<LinksCase> cases = {
        {"See [the guide](doc/guide.md) and ![a picture](doc/p.png).", {"doc/guide.md", "doc/p.png"}},
        {"A link [over two\nlines](doc/a.md#part) and [another](#here).", {"doc/a.md#part", "#here"}},
        {"Code `D[i](x)` and ``a ` [b](c) `` are no links; [d](e) is.", {"e"}},
        {"```\n[fenced](no.md)\n```\nafter [f](g)", {"g"}},
        {"A lone ` backtick, then [h](i \"a title\") and [j](<k l.md>).", {"i", "k l.md"}},
        {"[nested (parentheses)](m(n).md)", {"m(n).md"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> targets;
        for (const auto& link : markdown::links_of(c.text)) {
            targets.push_back(link.target);
        }
        EXPECT_EQ(targets, c.targets) << c.text;
    }
}

TEST(Markdown, ALinksLineIsWhereItsTargetStands) {
    const auto links = markdown::links_of("one\n\n`a\ncode` span [x\ny](z.md)\n");
    ASSERT_EQ(links.size(), 1U);
    EXPECT_EQ(links[0].line, 5);
}

// A small repository: README.md, doc/a.md with two headings, doc/p.png.
class LinkFaults : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of its own: the same case may run at once in other
        // build folders' suites.
        std::string folder = (fs::temp_directory_path() / "docs_test_XXXXXX").string();
        // mkdtemp writes the folder's unique name over the six X's in place, so it needs the
        // string's own writable buffer, and folder holds the real path afterwards.
        ASSERT_NE(::mkdtemp(folder.data()), nullptr) << folder;
        root = folder;
        fs::create_directories(root / "doc");
        std::ofstream(root / "README.md") << "# Top\n\n## Download and run\n";
        std::ofstream(root / "doc" / "a.md") << "# A\n\n## In a web browser\n";
        std::ofstream(root / "doc" / "p.png") << "png";
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

struct FaultCase {
    const char* from;
    const char* target;
    bool fault;
};

TEST_F(LinkFaults, ALinkIsAFaultUnlessItLeadsToAFileAndHeadingOfTheRepository) {
    // Each target is resolved from the folder of its from file, and the heading after # is looked
    // up in the file reached, not in the one that links. The releases address passes from
    // README.md but not from doc/a.md, where it is an ordinary path out of the repository.
    const std::vector<FaultCase> cases = {
        {"README.md", "doc/a.md", false},
        {"README.md", "doc/a.md#in-a-web-browser", false},
        {"README.md", "doc/a.md#in-a-browser", true},
        {"README.md", "doc/missing.md", true},
        {"README.md", "#download-and-run", false},
        {"README.md", "#downloads", true},
        {"README.md", "doc/p.png", false},
        {"README.md", "doc/p.png#top", true},
        {"README.md", "doc", false},
        {"README.md", "../../releases", false},
        {"README.md", "../elsewhere.md", true},
        {"doc/a.md", "../README.md#download-and-run", false},
        {"doc/a.md", "../README.md#in-a-web-browser", true},
        {"doc/a.md", "../../releases", true},
        {"doc/a.md", "p.png", false},
        {"doc/a.md", "https://example.org/page", false},
    };
    for (const auto& c : cases) {
        const auto fault = markdown::fault_of(root, root / c.from, c.target);
        EXPECT_EQ(!fault.empty(), c.fault) << c.from << " -> " << c.target << ": " << fault;
    }
}

// README.md comes first, then the .md files directly in doc, in whatever order the directory
// yields them; subfolders are not entered.
std::vector<fs::path> documents() {
    const fs::path top = built_paths::source_dir;
    std::vector<fs::path> files = {top / "README.md"};
    for (const auto& entry : fs::directory_iterator(top / "doc")) {
        if (entry.path().extension() == ".md") {
            files.push_back(entry.path());
        }
    }
    return files;
}

TEST(Documents, EveryLinkOfTheReadmeAndOfDocLeadsToAFileAndHeadingOfTheRepository) {
    const fs::path top = built_paths::source_dir;
    const auto files = documents();
    // README.md alone makes 1, so this fails when doc yields no Markdown file and the loop would
    // check too little.
    ASSERT_GT(files.size(), 1U);
    for (const auto& file : files) {
        for (const auto& link : markdown::links_of(markdown::read_file(file))) {
            const auto fault = markdown::fault_of(top, file, link.target);
            EXPECT_TRUE(fault.empty()) << file.lexically_relative(top).generic_string() << ":" << link.line << ": "
                                       << fault;
        }
    }
}

struct QuotesCase {
    const char* text;
    std::vector<std::string> quoted;
};

TEST(Markdown, TheQuotedTextsAreTheFirstCellsOfTheScreensTables) {
    // In the first table the plain word has no code span and the row with i and n has text between
    // two spans, so neither is a quote. In the second text the first table is skipped for its
    // heading, the blank line ends it, and the two blanks between b and c must survive.
    const std::vector<QuotesCase> cases = {
        {"| di layar | artinya |\n| --- | --- |\n| `a : 1` | x |\n| `D = \\| 7 \\| ...` | y |\n| tabel | z |\n"
         "| `i` dan `n` | w |\n",
         {"a : 1", "D = | 7 | ..."}},
        {"| name | what |\n| --- | --- |\n| `D` | the data |\n\n| on the screen | in English |\n| --- | --- |\n| `b  "
         "c` | d |\n",
         {"b  c"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(markdown::quoted_screen_texts(c.text), c.quoted) << c.text;
    }
}

// Each line of every expected screen, its leading blanks left off.
std::vector<std::string> screen_lines() {
    std::vector<std::string> lines;
    for (const auto& entry : fs::directory_iterator(built_paths::expected_dir)) {
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            // Blanks are cut at the left only; those at a line's end stay and count in a
            // whole-line comparison. A line of blanks alone is left out.
            const auto start = line.find_first_not_of(' ');
            if (start != std::string::npos) {
                lines.push_back(line.substr(start));
            }
        }
    }
    return lines;
}

// A quote stands on a screen as a whole line; one that ends in "..." is
// the start of one.
bool on_a_screen(const std::string& quote, const std::vector<std::string>& lines) {
    const bool start_only = quote.ends_with("...");
    // The three dots go but a blank before them stays, so "D = | 70 | ..." is compared as a start
    // that ends in a blank.
    const auto text = start_only ? quote.substr(0, quote.size() - 3) : quote;
    return std::ranges::any_of(
        lines, [&](const std::string& line) { return start_only ? line.starts_with(text) : line == text; });
}

TEST(Documents, EveryScreenTextTheGuidesQuoteStandsOnARealScreen) {
    const fs::path doc = fs::path(built_paths::source_dir) / "doc";
    const auto lines = screen_lines();
    ASSERT_FALSE(lines.empty());
    for (const auto* guide : {"teachers-guide.md", "panduan-guru.md"}) {
        const auto quotes = markdown::quoted_screen_texts(markdown::read_file(doc / guide));
        // An empty list would let the loop below pass without checking anything, for instance
        // after a change to a table's heading.
        EXPECT_FALSE(quotes.empty()) << guide;
        for (const auto& quote : quotes) {
            EXPECT_TRUE(on_a_screen(quote, lines)) << guide << " quotes `" << quote << "`";
        }
    }
}

TEST(Documents, AQuoteThatIsNotOnTheScreenIsFound) {
    // Made-up screen lines test the comparison itself. A missing "ke-" fails, a start without the
    // dots fails since a whole line is then required, and 71 fails against 70.
    const std::vector<std::string> lines = {":: Data ditemukan pada indeks ke-8", "D = | 70 | 50 |"};
    EXPECT_TRUE(on_a_screen(":: Data ditemukan pada indeks ke-8", lines));
    EXPECT_TRUE(on_a_screen("D = | 70 | ...", lines));
    EXPECT_FALSE(on_a_screen(":: Data ditemukan pada indeks 8", lines));
    EXPECT_FALSE(on_a_screen(":: Data ditemukan", lines));
    EXPECT_FALSE(on_a_screen("D = | 71 ...", lines));
}

} // namespace
