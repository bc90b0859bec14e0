/*
 * Derives what a native tool reports about itself besides its schema: effect hints and a short
 * title. NativeAnnotations sets defaults from the HTTP method, clears destructive for a POST whose
 * name or summary stems to create or add, then lets each hint the operation's own overrides hold
 * replace the derived one. NativeTitle takes the summary's first line, or the description's,
 * strips tags and collapses white space.
 */
#include "metatools/annotations.h"

#include "search/doc_text.h"
#include "search/search_words.h"
#include "util/text.h"

namespace korvel::metatools {

using catalog::Operation;
namespace {

// Whether text holds the word create or add in any of its forms
// (createBook, "Adds a pet").
bool SaysCreate(std::string_view text) {
  // Built once; comparing stems lets createBook or "Adds a pet" match.
  static const std::string kCreate = search::Stem("create"), kAdd = search::Stem("add");
  for (const std::string& word : search::SearchWords(text)) {
    if (word == kCreate || word == kAdd) return true;
  }
  return false;
}

// text with each run of white space made one space (the tags that
// StripTags removes leave spaces behind).
std::string OneSpace(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    // Drops leading white space and every space after the first of a run.
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

bool IsReadMethod(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

mcp::ToolAnnotations NativeAnnotations(const Operation& op) {
  const specloader::ToolSpec& spec = op.spec;
  mcp::ToolAnnotations a{.open_world = true};
  if (IsReadMethod(spec.method)) {
    a.read_only = true;
    a.idempotent = true;
  } else {
    a.read_only = false;
    a.idempotent = spec.method == "PUT" || spec.method == "DELETE";
    // POST createBook gives destructive false; PATCH, PUT and DELETE stay destructive whatever
    // their names say.
    a.destructive = !(spec.method == "POST" && (SaysCreate(spec.name) || SaysCreate(spec.summary)));
  }
  const specloader::HintOverrides& own = spec.hints;
  if (own.read_only) a.read_only = own.read_only;
  if (own.destructive) a.destructive = own.destructive;
  if (own.idempotent) a.idempotent = own.idempotent;
  if (own.open_world) a.open_world = own.open_world;
  return a;
}

std::string NativeTitle(const Operation& op) {
  std::string_view from = op.spec.summary.empty() ? op.spec.description : op.spec.summary;
  std::string line = OneSpace(search::StripTags(search::FirstLineView(from)));
  // A summary and description with no text left after stripping fall back to the tool's name.
  if (line.empty()) return op.tool_name;
  return text::Clip(line, kTitleCodePoints);
}

}  // namespace korvel::metatools
