/*
 * Reads Markdown by scanning lines and characters, without building a document tree. Links are
 * searched in a copy of the text whose code is overwritten with blanks of the same length, so that
 * offsets and line counts still fit the source. A link to a file is then judged by resolving its
 * path against the linking file, testing that it exists below the root, and comparing its anchor
 * with those computed from the target's headings. No state is kept between calls.
 */
#include "markdown.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace markdown {

namespace {

bool is_fence(std::string_view line) {
    const auto start = line.find_first_not_of(' ');
    if (start > 3) { // npos too: a line of blanks
        return false;
    }
    line.remove_prefix(start);
    return line.starts_with("```") || line.starts_with("~~~");
}

// Calls f(line, offset) for each line of the text, its line end left off.
template <typename F> void for_each_line(std::string_view text, F f) {
    std::size_t start = 0;
    // The bound is inclusive, so a text that ends in a line end yields one last empty line, and an
    // empty text yields one too. After a last line without a line end, start becomes size + 1 and
    // the loop stops.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        f(text.substr(start, end - start), start);
        start = end + 1;
    }
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

void blank(std::string& text, std::size_t from, std::size_t to) {
    for (auto k = from; k < to; ++k) {
        if (text[k] != '\n') {
            text[k] = ' ';
        }
    }
}

std::size_t backtick_run(std::string_view text, std::size_t at) {
    std::size_t n = 0;
    while (at + n < text.size() && text[at + n] == '`') {
        ++n;
    }
    return n;
}

} // namespace

std::string without_code(std::string_view text) {
    std::string out(text);
    bool in_fence = false;
    for_each_line(text, [&](std::string_view line, std::size_t offset) {
        const bool fence = is_fence(line);
        // fence is tested beside in_fence because the opening line comes before the flag is set;
        // the fence lines are blanked as well.
        if (in_fence || fence) {
            blank(out, offset, offset + line.size());
        }
        if (fence) {
            in_fence = !in_fence;
        }
    });
    // A code span: a run of backticks up to the next run of as many, within
    // one paragraph; a run without its match is plain text.
    std::size_t at = 0;
    while ((at = out.find('`', at)) != std::string::npos) {
        const auto run = backtick_run(out, at);
        auto close = at + run;
        bool found = false;
        while ((close = out.find('`', close)) != std::string::npos) {
            const auto closing = backtick_run(out, close);
            // A run of another length belongs to the span's content: after two backticks a single
            // one is passed over and the next pair closes the span.
            if (closing == run) {
                found = true;
                break;
            }
            close += closing;
        }
        const auto paragraph_end = out.find("\n\n", at);
        if (!found || (paragraph_end != std::string::npos && paragraph_end < close)) {
            at += run;
            continue;
        }
        blank(out, at, close + run);
        at = close + run;
    }
    return out;
}

std::vector<Link> links_of(std::string_view text) {
    const auto prose = without_code(text);
    std::vector<Link> links;
    std::size_t at = 0;
    while ((at = prose.find("](", at)) != std::string::npos) {
        const auto start = at + 2;
        int depth = 1;
        auto end = start;
        while (end < prose.size() && prose[end] != '\n') {
            if (prose[end] == '(') {
                ++depth;
            }
            // For "m(n).md)" the depth goes 1, 2, 1, 0, so the target ends at the second closing
            // parenthesis. The && lets depth drop at a closing one only.
            if (prose[end] == ')' && --depth == 0) {
                break;
            }
            ++end;
        }
        // Moved on before the depth check, so that a target left open at its line's end is skipped
        // rather than found again without end.
        at = start;
        if (depth != 0) {
            continue;
        }
        auto target = trimmed(std::string_view(prose).substr(start, end - start));
        // A target in <...> may hold blanks; after any other, a title
        // ("...") may follow.
        if (const auto close = target.find('>'); target.starts_with('<') && close != std::string_view::npos) {
            target = target.substr(1, close - 1);
        } else if (const auto blank_at = target.find(' '); blank_at != std::string_view::npos) {
            target = target.substr(0, blank_at);
        }
        const auto line =
            1 + static_cast<int>(std::count(prose.begin(), prose.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
        links.push_back({std::string(target), line});
    }
    return links;
}

std::string anchor_of(std::string_view heading) {
    std::string anchor;
    for (const char c : heading) {
        // The cast keeps bytes from 0x80 up non-negative, which std::isalnum requires. Those bytes
        // are kept as they are, so a letter beyond ASCII in UTF-8 stays whole but is not
        // lower-cased.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 && byte < 0x80) {
            anchor += static_cast<char>(std::tolower(byte));
        } else if (c == ' ') {
            anchor += '-';
        } else if (c == '-' || c == '_' || byte >= 0x80) {
            anchor += c;
        }
    }
    return anchor;
}

std::set<std::string> anchors_of(std::string_view text) {
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    bool in_fence = false;
    for_each_line(text, [&](std::string_view line, std::size_t /*offset*/) {
        if (is_fence(line)) {
            in_fence = !in_fence;
            return;
        }
        const auto hashes = line.find_first_not_of('#');
        if (in_fence || hashes == 0 || hashes > 6 || hashes == std::string_view::npos || line[hashes] != ' ') {
            return;
        }
        auto heading = trimmed(line.substr(hashes));
        // The closing marks are taken off and the text is trimmed again; otherwise the blank
        // before them would become a hyphen at the anchor's end.
        while (!heading.empty() && heading.back() == '#') {
            heading.remove_suffix(1);
        }
        // A link in a heading counts by its text only.
        std::string words(trimmed(heading));
        std::size_t link = 0;
        while ((link = words.find("](", link)) != std::string::npos) {
            const auto end = words.find(')', link);
            if (end == std::string::npos) {
                break;
            }
            // In "[Linked](x.md)" the square bracket closes at 7 and the parenthesis at 13, so 6
            // characters from 8 on go. The square brackets that stay are dropped by anchor_of.
            words.erase(link + 1, end - link);
        }
        auto anchor = anchor_of(words);
        // The count before this heading: 0 leaves the anchor plain, 1 gives answers-1.
        const int repeats = seen[anchor]++;
        if (repeats > 0) {
            anchor += "-" + std::to_string(repeats);
        }
        anchors.insert(anchor);
    });
    return anchors;
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string fault_of(const std::filesystem::path& root, const std::filesystem::path& from, const std::string& target) {
    if (target.starts_with("https://") || target.starts_with("http://") || target.starts_with("mailto:")) {
        return {};
    }
    const auto hash = target.find('#');
    const auto path = target.substr(0, hash);
    const auto anchor = hash == std::string::npos ? std::string() : target.substr(hash + 1);
    // The forge shows the README at the top of the repository's page, two
    // levels below the forge's top: ../../releases is its releases page.
    if (target == "../../releases" && from.lexically_normal() == (root / "README.md").lexically_normal()) {
        return {};
    }
    // A bare #anchor refers to the linking file itself. Otherwise the path starts from that file's
    // folder, and normalizing folds the dots away: doc/../README.md becomes README.md.
    const auto file = path.empty() ? from : (from.parent_path() / path).lexically_normal();
    // Worked out from the names alone, without the disk. It comes before the test for existence,
    // since a path outside the root may well exist.
    const auto inside = file.lexically_relative(root.lexically_normal());
    if (inside.empty() || *inside.begin() == "..") {
        return target + " leads out of the repository";
    }
    if (!std::filesystem::exists(file)) {
        return target + " names " + inside.generic_string() + ", which is missing";
    }
    if (anchor.empty()) {
        return {};
    }
    if (file.extension() != ".md") {
        return target + " has an anchor in a file that is not Markdown";
    }
    if (!anchors_of(read_file(file)).contains(anchor)) {
        return target + ": " + inside.generic_string() + " has no heading #" + anchor;
    }
    return {};
}

std::vector<std::string> quoted_screen_texts(std::string_view text) {
    std::vector<std::string> quoted;
    bool screen_table = false;
    bool in_table = false;
    for_each_line(text, [&](std::string_view line, std::size_t /*offset*/) {
        if (!line.starts_with('|')) {
            in_table = false;
            return;
        }
        // The first cell: up to the next | that is not written \|.
        std::size_t end = 1;
        while (end < line.size() && (line[end] != '|' || line[end - 1] == '\\')) {
            ++end;
        }
        const auto cell = trimmed(line.substr(1, end - 1));
        // The first row of a table decides for all its rows; the row of dashes below it has no
        // backticks and falls out at the next test.
        if (!in_table) {
            in_table = true;
            screen_table = cell == "di layar" || cell == "on the screen";
            return;
        }
        if (!screen_table || cell.size() < 2 || cell.front() != '`' || cell.back() != '`') {
            return;
        }
        const auto code = cell.substr(1, cell.size() - 2);
        // A cell with two code spans and a word between them also begins and ends with a backtick,
        // but is not one quote.
        if (code.find('`') != std::string_view::npos) {
            return;
        }
        std::string screen;
        for (std::size_t k = 0; k < code.size(); ++k) {
            // Only the backslash is dropped; the bar follows in the next round, so "D = \| 7 \|"
            // reads as "D = | 7 |".
            if (code[k] == '\\' && k + 1 < code.size() && code[k + 1] == '|') {
                continue;
            }
            screen += code[k];
        }
        quoted.push_back(screen);
    });
    return quoted;
}

} // namespace markdown
