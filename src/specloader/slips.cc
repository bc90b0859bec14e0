/*
 * Formats the operator's log lines for mended or skipped pieces of a description: an action word,
 * the operation or path item derived from the place's tokens, an escaped JSON pointer, then the
 * given description.
 */
#include "specloader/slips.h"

#include <cctype>

#include "specloader/document.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

bool IsMethodKey(std::string_view key) {
  for (std::string_view m : kMethodKeys) {
    if (key == m) return true;
  }
  return false;
}

// "GET /pets ", "path /pets " or nothing: the operation or path item the
// place lies in.
std::string PieceOf(std::span<const std::string_view> tokens) {
  if (tokens.size() < 2 || tokens[0] != "paths") return "";
  if (tokens.size() < 3 || !IsMethodKey(tokens[2])) return "path " + std::string(tokens[1]) + " ";
  std::string method(tokens[2]);
  for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return method + " " + std::string(tokens[1]) + " ";
}

std::string Pointer(std::span<const std::string_view> tokens) {
  std::string out;
  for (std::string_view token : tokens) {
    out += '/';
    // Escaping is per character, so "~" and "/" cannot interfere: "/pets" becomes "~1pets", "a~b"
    // becomes "a~0b".
    for (char c : token) {
      if (c == '~') {
        out += "~0";
      } else if (c == '/') {
        out += "~1";
      } else {
        out += c;
      }
    }
  }
  return out;
}

}  // namespace

std::string SlipLine(SlipAction action, std::span<const std::string_view> tokens,
                     std::string_view what) {
  std::string line =
      action == SlipAction::kMended ? "description: mended " : "description: skipped ";
  line += PieceOf(tokens);
  line += "at " + Pointer(tokens) + ": ";
  line += what;
  return line;
}

const char* KindName(const bj::value& v) {
  switch (v.kind()) {
    case bj::kind::object:
      return "an object";
    case bj::kind::array:
      return "an array";
    case bj::kind::string:
      return "a string";
    case bj::kind::bool_:
      return "a boolean";
    case bj::kind::null:
      return "null";
    default:
      // Every numeric kind (signed, unsigned and double) falls here.
      return "a number";
  }
}

}  // namespace korvel::specloader
