// A scan of the line with Boost.JSON's parser and a handler that builds no
// value: it follows the nesting depth and keeps the characters of a number
// that is the value of a top-level "id" key.
#include "mcp/raw_id.h"

#include <boost/json/basic_parser_impl.hpp>

#include "util/json_text.h"

namespace korvel::mcp {
namespace {

namespace bj = boost::json;
using bj::error_code;
using bj::string_view;

struct IdHandler {
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  int depth = 0;
  std::string key;                // the key being read at the top level
  bool at_id = false;             // the next top-level value is the id's
  std::string number;             // the characters of the number being read
  std::optional<std::string> id;  // the id's number text; reset by a later "id"

  // A value at the top level ends what the "id" key announced.
  void Value() {
    if (depth == 1 && at_id) id.reset();
    if (depth == 1) at_id = false;
  }
  bool Number(string_view rest) {
    number.append(rest.data(), rest.size());
    if (depth == 1 && at_id) id = std::move(number);
    if (depth == 1) at_id = false;
    number.clear();
    return true;
  }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) {
    Value();
    ++depth;
    return true;
  }
  bool on_object_end(std::size_t, error_code&) {
    --depth;
    return true;
  }
  bool on_array_begin(error_code&) {
    Value();
    ++depth;
    return true;
  }
  bool on_array_end(std::size_t, error_code&) {
    --depth;
    return true;
  }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    if (depth == 1) key.append(s.data(), s.size());
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code&) {
    if (depth == 1) {
      key.append(s.data(), s.size());
      at_id = key == "id";
      key.clear();
    }
    return true;
  }
  bool on_string_part(string_view, std::size_t, error_code&) { return true; }
  bool on_string(string_view, std::size_t, error_code&) {
    Value();
    return true;
  }
  bool on_number_part(string_view s, error_code&) {
    number.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, string_view s, error_code&) { return Number(s); }
  bool on_uint64(std::uint64_t, string_view s, error_code&) { return Number(s); }
  bool on_double(double, string_view s, error_code&) { return Number(s); }
  bool on_bool(bool, error_code&) {
    Value();
    return true;
  }
  bool on_null(error_code&) {
    Value();
    return true;
  }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }
};

std::optional<std::string> Scan(std::string_view line) {
  bj::parse_options opts;  // as json::Parse
  opts.max_depth = json::kMaxDepth;
  opts.allow_invalid_utf8 = true;
  bj::basic_parser<IdHandler> parser(opts);
  error_code ec;
  std::size_t n = parser.write_some(false, line.data(), line.size(), ec);
  if (ec || n < line.size()) return std::nullopt;
  return std::move(parser.handler().id);
}

}  // namespace

std::optional<std::string> RawNumberId(std::string_view line) {
  auto id = Scan(line);
  // The parser refuses the escape of a lone surrogate, which the message
  // reader accepts (as U+FFFD); the repair leaves every number as it was.
  if (!id && line.find("\\u") != std::string_view::npos) {
    id = Scan(json::ReplaceLoneSurrogates(line));
  }
  return id;
}

}  // namespace korvel::mcp
