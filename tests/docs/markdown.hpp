// The little of Markdown that the checks of the documents need: the links
// of a text, the anchors its headings get, what is wrong with a link, and
// the program texts that the guides' tables quote.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace markdown {

struct Link {
    std::string target; // as written: a path, a path#anchor, #anchor or an address
    int line = 0;       // counted from 1
};

// The text with fenced code blocks and inline code spans blanked out
// (their line ends kept), so that nothing in code reads as a link.
std::string without_code(std::string_view text);

// Every [text](target) and ![alt](target) outside code.
std::vector<Link> links_of(std::string_view text);

// The anchor that the forge (and pandoc's gfm reader) gives a heading:
// lower case, blanks as hyphens, every other mark left out.
std::string anchor_of(std::string_view heading);

// The anchors of every heading of a text, a repeated one with -1, -2, ...
std::set<std::string> anchors_of(std::string_view text);

// What is wrong with a link of the file `from` below the repository's
// top `root`: empty where it leads to a file or folder of the repository
// (and, for a Markdown file, to one of its headings), to an address of the
// web, or, from the README at the top, to the forge's releases page.
std::string fault_of(const std::filesystem::path& root, const std::filesystem::path& from, const std::string& target);

// The program text quoted in the first cell of each table row that starts
// with a code span, as it stands on the screen (`\|` read as `|`).
std::vector<std::string> quoted_screen_texts(std::string_view text);

std::string read_file(const std::filesystem::path& file);

} // namespace markdown
