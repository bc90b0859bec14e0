// Percent-encoding for form fields, by libcurl: the names and values of an
// application/x-www-form-urlencoded body.
#pragma once

#include <string>
#include <string_view>

namespace korvel::http {

// s with every byte but ASCII letters, digits and - . _ ~ written as %XX
// (upper-case hex), a space as %20. Empty only when s is empty.
std::string FormEscape(std::string_view s);

}  // namespace korvel::http
