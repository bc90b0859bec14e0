// The JSON half of ReadDocument: Boost.JSON's parser with the options of
// json::Parse, building into an arena through a handler of our own. The
// handler notes a number that overflowed to an infinity as it goes by, which
// spares looking for one in every node of a large document.
#include "specloader/json_reader.h"

#include <boost/json/basic_parser_impl.hpp>
#include <cmath>
#include <memory>
#include <string>

#include "util/json_text.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;
using bj::error_code;
using bj::string_view;

// Builds values on a value_stack exactly as the library's own parser does.
struct TreeHandler {
  static constexpr std::size_t max_object_size = bj::object::max_size();
  static constexpr std::size_t max_array_size = bj::array::max_size();
  static constexpr std::size_t max_key_size = bj::string::max_size();
  static constexpr std::size_t max_string_size = bj::string::max_size();

  bj::value_stack st;
  bool overflowed = false;  // a number read as an infinity

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) { return true; }
  bool on_object_end(std::size_t n, error_code&) {
    st.push_object(n);
    return true;
  }
  bool on_array_begin(error_code&) { return true; }
  bool on_array_end(std::size_t n, error_code&) {
    st.push_array(n);
    return true;
  }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code&) {
    st.push_key(s);
    return true;
  }
  bool on_string_part(string_view s, std::size_t, error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_string(string_view s, std::size_t, error_code&) {
    st.push_string(s);
    return true;
  }
  bool on_number_part(string_view, error_code&) { return true; }
  bool on_int64(std::int64_t i, string_view, error_code&) {
    st.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, string_view, error_code&) {
    st.push_uint64(u);
    return true;
  }
  bool on_double(double d, string_view, error_code&) {
    overflowed = overflowed || !std::isfinite(d);
    st.push_double(d);
    return true;
  }
  bool on_bool(bool b, error_code&) {
    st.push_bool(b);
    return true;
  }
  bool on_null(error_code&) {
    st.push_null();
    return true;
  }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }
};

}  // namespace

namespace {

using TreeParser = bj::basic_parser<TreeHandler>;

// The parser that read bytes, its tree built in arena; null when they are
// not one JSON value.
std::unique_ptr<TreeParser> ParseTree(std::string_view bytes, ChunkArena& arena) {
  bj::parse_options opts;  // as json::Parse
  opts.max_depth = json::kMaxDepth;
  opts.allow_invalid_utf8 = true;
  auto parser = std::make_unique<TreeParser>(opts);
  // Not shared with the value: only then does the tree skip freeing node by
  // node.
  parser->handler().st.reset(bj::storage_ptr(&arena));
  error_code ec;
  std::size_t n = parser->write_some(false, bytes.data(), bytes.size(), ec);
  if (ec || n < bytes.size()) return nullptr;
  return parser;
}

}  // namespace

std::optional<DocumentTree> ReadJSON(std::string_view bytes) {
  auto arena = std::make_unique<ChunkArena>();
  auto parser = ParseTree(bytes, *arena);
  if (!parser && bytes.find("\\u") != std::string_view::npos) {
    // The escape of a lone surrogate is valid JSON that the parser refuses;
    // it reads as U+FFFD, as in every other JSON this system reads.
    std::string replaced = json::ReplaceLoneSurrogates(bytes);
    if (replaced != bytes) {
      arena = std::make_unique<ChunkArena>();
      parser = ParseTree(replaced, *arena);
    }
  }
  if (!parser) return std::nullopt;
  bool overflowed = parser->handler().overflowed;
  // Constructed, not assigned: assigning would copy the nodes out of the arena.
  return DocumentTree{std::move(arena), parser->handler().st.release(), overflowed};
}

}  // namespace korvel::specloader
