// The text that stands for a JSON argument value in a URL or a label: strings
// unchanged, true/false, null as "null", integers in decimal, doubles in the
// ECMAScript number form (1000000, 0.5), lists and objects as compact JSON
// text with sorted keys.
#pragma once

#include <boost/json.hpp>
#include <string>

namespace korvel {

std::string ValueText(const boost::json::value& v);

}  // namespace korvel
