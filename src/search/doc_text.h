// How the search and the meta-tools read an operation's documentation: its
// first line stands for its summary, and HTML tags (which many descriptions
// carry) are taken out before its words are read or a line is shown.
#pragma once

#include <string>
#include <string_view>

namespace korvel::search {

// The first non-blank line of text, trimmed; empty when text is blank.
std::string FirstLine(std::string_view text);
std::string_view FirstLineView(std::string_view text);

// text with its HTML tags (<p>, </a>, <br/>, <!-- -->) removed, each
// replaced by one space.
std::string StripTags(std::string_view text);

}  // namespace korvel::search
