/*
 * Answers the searchOperations meta-tool from the current operation index. With neither a query
 * nor a category it gives an overview of the categories and their counts. Otherwise it keeps the
 * operations whose tags include the category and whose name or description contains the query. It
 * then lists them up to kSearchCap, each with its method, path and the first line of its
 * description.
 */
#include "facade/search.h"

#include <string>
#include <vector>

#include "facade/args.h"
#include "facade/facade.h"
#include "util/text.h"

namespace korvel::facade {

namespace bj = boost::json;

namespace {

constexpr std::string_view kEmptyIndex =
    "No operations available yet \u2014 korvel-server is not reachable. It will appear once the "
    "server is up.";
constexpr std::string_view kNoMatch =
    "No operations matched. Call searchOperations with no arguments to see the categories.";
constexpr std::string_view kSearchHint =
    "\nUse describeOperation(name) for arguments, callOperation(name, arguments) to run.";

bool MatchesQuery(std::string_view query, const specloader::ToolSpec& spec) {
  // Search has already lower-cased the query, so only the haystack needs lowering; the space
  // between name and description keeps a query from matching letters joined across the two.
  if (query.empty()) return true;
  std::string haystack = text::ToLower(spec.name + " " + spec.description);
  return haystack.find(query) != std::string::npos;
}

std::string Listing(const OperationIndex& index, const std::vector<std::string>& kept) {
  // The count covers every match, while the lines stop at kSearchCap and a closing line tells how
  // many were left out.
  std::string out = std::to_string(kept.size()) + " operation(s):\n";
  for (size_t i = 0; i < kept.size() && i < kSearchCap; ++i) {
    // Find cannot return null here, since every kept name was taken from this index's own names.
    const specloader::ToolSpec& spec = index.Find(kept[i])->spec;
    out += "  " + kept[i] + " \u2014 " + spec.method + " " + spec.path;
    std::string first = FirstLine(spec.description);
    if (!first.empty()) out += " \u2014 " + first;
    out += "\n";
  }
  if (kept.size() > kSearchCap) {
    out += "  \u2026 and " + std::to_string(kept.size() - kSearchCap) +
           " more; narrow with a query or category.\n";
  }
  out += kSearchHint;
  return out;
}

}  // namespace

std::string FirstLine(std::string_view text) {
  std::string_view s = text::TrimSpace(text);
  // Trimming first skips leading blank lines: "\n  Get a book.\nMore" gives "Get a book.".
  if (size_t nl = s.find('\n'); nl != std::string_view::npos) s = s.substr(0, nl);
  return std::string(text::TrimSpace(s));
}

bool HasTag(std::string_view category, const specloader::ToolSpec& spec) {
  // Only an untagged spec matches "other", and the comparison ignores case.
  if (spec.tags.empty()) return text::EqualFold(category, "other");
  for (const std::string& tag : spec.tags) {
    if (text::EqualFold(tag, category)) return true;
  }
  return false;
}

std::string Overview(const OperationIndex& index) {
  std::string out = std::to_string(index.names.size()) + " operations in " +
                    std::to_string(index.tags.size()) +
                    " categories. Call searchOperations with a category or query to drill "
                    "in.\n\nCategories:\n";
  for (const std::string& tag : index.tags) {
    out += "  " + tag + " (" + std::to_string(index.by_tag.at(tag).size()) + ")\n";
  }
  return out;
}

mcp::ToolResult Search(const OperationIndex& index, const bj::value& args) {
  if (index.names.empty()) return mcp::ToolResult::Text(std::string(kEmptyIndex));
  // The query is lower-cased for matching, while the category keeps its case because HasTag
  // compares without it.
  std::string query = text::ToLower(text::TrimSpace(StringArg(args, "query")));
  std::string_view category = text::TrimSpace(StringArg(args, "category"));
  if (query.empty() && category.empty()) return mcp::ToolResult::Text(Overview(index));

  std::vector<std::string> kept;
  for (const std::string& name : index.names) {
    const specloader::ToolSpec& spec = index.Find(name)->spec;
    if (!category.empty() && !HasTag(category, spec)) continue;
    if (!MatchesQuery(query, spec)) continue;
    kept.push_back(name);
  }
  if (kept.empty()) return mcp::ToolResult::Text(std::string(kNoMatch));
  return mcp::ToolResult::Text(Listing(index, kept));
}

mcp::ToolResult Facade::HandleSearch(const Context&, const mcp::CallRequest& req) {
  return Search(*operation_index(), req.arguments);
}

}  // namespace korvel::facade
