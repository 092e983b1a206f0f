/*
 * Provides ASCII-only case helpers, trimming, line splitting, locale-independent number formatting
 * and parsing built on std::to_chars and std::from_chars, and checks that replace control
 * characters or reject text that is too large or not text.
 */
#include "state/TextUtil.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane {

namespace {
// Only ASCII letters change; every other byte, including UTF-8 bytes, passes through as it is.
char Up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char Low(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string ToUpper(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), Up);
    return r;
}

std::string ToLower(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), Low);
    return r;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Sizes are compared first, so strings of different length never reach the per-character
    // check.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Up(x) == Up(y); });
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && EqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

std::string Trim(std::string_view s) {
    const char* blanks = " \t\r\n";
    size_t b = s.find_first_not_of(blanks);
    // Input that is empty or all blanks gives an empty string.
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(blanks);
    return std::string(s.substr(b, e - b + 1));
}

// CR, LF and CRLF each end a line, and blank lines in between are kept; "a\r\n\nb" gives [a, "",
// b], and a trailing terminator adds no empty last line.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(current));
            current.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current += c;
        }
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

std::string FormatNumber(double v) {
    // Whole values below 1e15 print without a fraction (3.0 gives "3"); others use the shortest
    // round-trip form (0.1 gives "0.1"), and NaN and infinity fail this test and go to to_chars.
    if (v == std::trunc(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

bool ParseNumber(std::string_view text, double& out) {
    std::string t = Trim(text);
    // A leading plus is dropped because from_chars does not accept one.
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    if (t.empty()) return false;
    double v;
    auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole trimmed text must be consumed, so "1.5x" fails; out-of-range values also fail, and
    // out is left untouched on any failure.
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return false;
    out = v;
    return true;
}

bool ParseInt(std::string_view text, int& out) {
    std::string t = Trim(text);
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    if (t.empty()) return false;
    int v;
    auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return false;
    out = v;
    return true;
}

std::string Printable(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        // Control characters other than newline and tab, plus DEL, become '?'.
        if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) c = '?';
    }
    return out;
}

bool IsPlainText(std::string_view text, std::size_t maxBytes, const char* limitText, std::string& error) {
    // Size is checked before the scan for NUL, and error is set only when false is returned.
    if (text.size() > maxBytes) {
        error = std::string("it is larger than ") + limitText;
        return false;
    }
    if (text.find('\0') != std::string_view::npos) {
        error = "it is not a text file";
        return false;
    }
    return true;
}

}  // namespace corvane
