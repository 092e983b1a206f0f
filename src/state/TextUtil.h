#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// ASCII case mapping (file keys, extensions and command words are ASCII).
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
bool EndsWithNoCase(std::string_view s, std::string_view suffix);

// Removes leading and trailing blanks, tabs, CR and LF.
std::string Trim(std::string_view s);
// The text as a terminal may show it: control bytes other than line break and tab (an
// escape sequence in a file name, say) become '?'.
std::string Printable(std::string_view s);

// Splits text into lines; LF, CR LF and a lone CR all end a line. A last line without
// an end is kept; a final line end does not add an empty line.
std::vector<std::string> SplitLines(std::string_view text);

// Numbers in the C locale, independent of the process locale. FormatNumber writes the
// shortest text that reads back to the same double.
std::string FormatNumber(double v);
bool ParseNumber(std::string_view text, double& out);
bool ParseInt(std::string_view text, int& out);

// Whether a file's text may be read as text of this program's own: at most `maxBytes`
// bytes (the limit said as `limitText`, "1 MB") and no NUL byte. False with the reason in
// `error` ("it is larger than 1 MB", "it is not a text file").
bool IsPlainText(std::string_view text, std::size_t maxBytes, const char* limitText, std::string& error);

}  // namespace corvane
