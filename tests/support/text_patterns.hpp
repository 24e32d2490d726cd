// The few shapes of text that the end-to-end tests look for in what the
// programs write: the run-time error's lines with their addresses, and
// terminal sequences to look past. (Hand-written: std::regex took seconds
// to compile in each test file that used it.)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// The run-time error's first line up to its address: "Runtime error 106 at
// 0x" and eight upper-case hexadecimal digits. Each line below it holds an
// address of the calls that led there: "  0x" and eight digits.
inline constexpr std::string_view error_line_lead = "Runtime error 106 at 0x";
inline constexpr std::string_view address_line_lead = "  0x";

inline bool all_of_chars(std::string_view text, std::string_view allowed) {
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

// The eight digits, when the line is the lead and then eight upper-case
// hexadecimal digits and nothing more.
inline std::optional<std::string> address_after(std::string_view line, std::string_view lead) {
    if (!line.starts_with(lead)) {
        return std::nullopt;
    }
    const std::string_view digits = line.substr(lead.size());
    if (digits.size() != 8 || !all_of_chars(digits, "0123456789ABCDEF")) {
        return std::nullopt;
    }
    return std::string(digits);
}

// Whether the text is the run-time error's report as the programs write it
// to a file: the error's line, its address again, the caller's, and an
// empty line, each ended by line_end.
inline bool error_report(std::string_view text, std::string_view line_end) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find(line_end);
        if (end == std::string_view::npos) {
            return false;
        }
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + line_end.size());
    }
    if (lines.size() != 4) {
        return false;
    }
    const auto at = address_after(lines[0], error_line_lead);
    return at && address_after(lines[1], address_line_lead) == at && address_after(lines[2], address_line_lead) &&
           lines[3].empty();
}

// A line that is the lead, one decimal digit at least, and the tail.
inline bool number_between(std::string_view line, std::string_view lead, std::string_view tail) {
    if (line.size() <= lead.size() + tail.size() || !line.starts_with(lead) || !line.ends_with(tail)) {
        return false;
    }
    return all_of_chars(line.substr(lead.size(), line.size() - lead.size() - tail.size()), "0123456789");
}

// The text without the control sequences ESC [ (parameters of digits, ';'
// and '?') final byte, and without CAN.
inline std::string without_sequences(std::string_view text) {
    std::string plain;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '\x18') {
            ++at;
            continue;
        }
        if (text.substr(at).starts_with("\x1b[")) {
            const std::size_t final_byte = text.find_first_not_of("0123456789;?", at + 2);
            if (final_byte != std::string_view::npos && text[final_byte] >= '@' && text[final_byte] <= '~') {
                at = final_byte + 1;
                continue;
            }
        }
        plain += text[at];
        ++at;
    }
    return plain;
}

} // namespace testing_support
