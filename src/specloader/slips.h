// The pieces of a description that loading mended or skipped instead of
// failing the whole description: each one is a log line for the operator,
// naming the piece's place (method and path, JSON pointer) and what was done.
#pragma once

#include <boost/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::specloader {

// The log lines of the mended and skipped pieces of one load, in the order
// they were found.
using Slips = std::vector<std::string>;

enum class SlipAction { kMended, kSkipped };

// The log line of a piece at the place that tokens (the reference tokens of
// its JSON pointer, unescaped) name:
//   "description: mended GET /pets at /paths/~1pets/get/tags: <what>"
//   "description: skipped path /todo at /paths/~1todo: <what>"
//   "description: skipped at /components/schemas: <what>"
// The method and path come from a pointer under "paths"; a place outside
// any path item has neither.
std::string SlipLine(SlipAction action, std::span<const std::string_view> tokens,
                     std::string_view what);

// "a string", "an object", ...: the JSON kind of v as the slip lines name it.
const char* KindName(const boost::json::value& v);

}  // namespace korvel::specloader
