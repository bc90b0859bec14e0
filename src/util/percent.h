// Percent-encoding (RFC 3986) of URL parts and form fields.
#pragma once

#include <string>
#include <string_view>

namespace korvel::text {

// s with every byte written %XX (upper-case hex) but ASCII letters, digits
// and the characters of keep; with space_as_plus, a space is written "+"
// (a query or form component). The unreserved set "-._~" keeps what no
// URL part needs encoded.
std::string PercentEncode(std::string_view s, std::string_view keep = "-._~",
                          bool space_as_plus = false);

}  // namespace korvel::text
