/*
 * Answers the searchOperations meta-tool from the published operation index. Search picks one of
 * three answers from the trimmed arguments: the category overview when query and category are both
 * empty, one category's operations in index order, or ranked keyword hits, optionally limited to a
 * category. The last two are paged through Listing. Listing always ends with the callOperation
 * hint, and HandleSearch swaps that tail for the split wording when the server offers
 * readOperation. SearchOperationsRow pairs that handler with a matching definition.
 */
#include "metatools/search_operations.h"

#include <algorithm>
#include <string>
#include <vector>

#include "metatools/args.h"
#include "metatools/facade.h"
#include "search/doc_text.h"
#include "search/search_index.h"
#include "util/text.h"

namespace korvel::metatools {

using catalog::OperationIndex;

namespace bj = boost::json;

namespace {

constexpr std::string_view kEmptyIndex =
    "No operations available yet \u2014 korvel-server is not reachable. It will appear once the "
    "server is up.";
constexpr std::string_view kNoMatch =
    "No operations matched. Call searchOperations with no arguments to see the categories.";
// Listing always appends this hint, and HandleSearch finds it as a suffix to replace it.
constexpr std::string_view kSearchHint =
    "\nUse describeOperation(name) for arguments, callOperation(name, arguments) to run.";
// The same where readOperation and writeOperation stand for callOperation,
// and where readOperation alone does.
constexpr std::string_view kSplitSearchHint =
    "\nUse describeOperation(name) for arguments, readOperation(name, arguments) or "
    "writeOperation(name, arguments) to run.";
constexpr std::string_view kSplitReadsSearchHint =
    "\nUse describeOperation(name) for arguments, readOperation(name, arguments) to run.";

// A query answer shows at most this much of an operation's first line, with
// its HTML tags removed, so that a page stays small.
constexpr size_t kQueryLineCodePoints = 80;

std::string QueryLine(std::string_view description) {
  std::string line = search::StripTags(search::FirstLineView(description));
  return text::Clip(text::TrimSpace(line), kQueryLineCodePoints);
}

// One page of a listing of kept: the head counts them all, the page's lines
// follow, then how many come after the page (more_line, with that count).
std::string Listing(const OperationIndex& index, const std::vector<std::string_view>& kept,
                    size_t first, size_t page_size, const std::string& more_line, bool ranked) {
  // The head counts every match, not just this page. Example: 45 kept, page_size 20, first 20
  // lists entries 20 to 39, then "… and 5 more…".
  std::string out = std::to_string(kept.size()) + " operation(s):\n";
  size_t end = std::min(kept.size(), first + page_size);
  for (size_t i = first; i < end; ++i) {
    const specloader::ToolSpec& spec = index.Find(kept[i])->spec;
    out += "  ";
    out += kept[i];
    out += " \u2014 " + spec.method + " " + spec.path;
    // Ranked answers use the short stripped line; category listings show the whole first line.
    std::string line = ranked ? QueryLine(spec.description) : search::FirstLine(spec.description);
    // With no description there is no second dash.
    if (!line.empty()) {
      out += " \u2014 ";
      out += line;
    }
    out += "\n";
  }
  if (end < kept.size()) {
    out += "  \u2026 and " + std::to_string(kept.size() - end) + more_line + "\n";
  }
  out += kSearchHint;
  return out;
}

// Walks index.names, so the listing keeps that order.
std::vector<std::string_view> InCategory(const OperationIndex& index, std::string_view category) {
  std::vector<std::string_view> kept;
  for (const std::string& name : index.names) {
    if (HasTag(category, index.Find(name)->spec)) kept.push_back(name);
  }
  return kept;
}

std::vector<std::string_view> Ranked(const OperationIndex& index, std::string_view query,
                                     std::string_view category) {
  std::vector<std::string_view> kept;
  // Hits stay in rank order; the category filter runs before paging, so page counts cover only the
  // hits that are kept.
  for (const search::SearchHit& hit : index.Words().Rank(query)) {
    std::string_view name = index.Words().name(hit.doc);
    if (category.empty() || HasTag(category, index.Find(name)->spec)) kept.push_back(name);
  }
  return kept;
}

}  // namespace

bool HasTag(std::string_view category, const specloader::ToolSpec& spec) {
  // An untagged operation matches "other" and nothing else; a tagged one matches "other" only when
  // one of its tags is "other".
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

mcp::ToolResult Search(const OperationIndex& index, const bj::value& args,
                       std::string_view read_from) {
  // A known source means the description really lists nothing; without one, the server has not
  // been reached yet.
  if (index.names.empty() && !read_from.empty()) {
    return mcp::ToolResult::Text("The API description lists no operations (read from " +
                                 std::string(read_from) + ").");
  }
  if (index.names.empty()) return mcp::ToolResult::Text(std::string(kEmptyIndex));
  std::string_view query = text::TrimSpace(StringArg(args, "query"));
  std::string_view category = text::TrimSpace(StringArg(args, "category"));
  // Whitespace-only arguments count as absent, so "  " gives the overview.
  if (query.empty() && category.empty()) return mcp::ToolResult::Text(Overview(index));

  // A page below 1 becomes 1.
  size_t page = std::max<uint64_t>(CountArg(args, "page"), 1);
  size_t page_size = query.empty() ? kSearchCap : kQueryPageSize;
  std::vector<std::string_view> kept =
      query.empty() ? InCategory(index, category) : Ranked(index, query, category);
  // The page count rounds up. Example: 45 kept in pages of 20 make 3 pages, so page 4 answers as
  // no match rather than as an empty page.
  if (kept.empty() || (page - 1) >= (kept.size() + page_size - 1) / page_size) {
    return mcp::ToolResult::Text(std::string(kNoMatch));
  }
  // Either more-line names the next page, so that an agent reading it knows
  // how to go on rather than stopping at the first page.
  std::string more_line =
      query.empty() ? " more; narrow with a query or category" : " more; add words to narrow";
  // The more line names page + 1, but Listing prints it only when entries remain after this page.
  more_line += ", or call again with page: " + std::to_string(page + 1);
  return mcp::ToolResult::Text(
      Listing(index, kept, (page - 1) * page_size, page_size, more_line, !query.empty()));
}

namespace {

mcp::ToolResult HandleSearch(Facade& facade, const Context&, const mcp::CallRequest& req) {
  mcp::ToolResult result =
      Search(*facade.operation_index(), req.arguments, *facade.backend()->read_from());
  const CallTools calls = facade.options().calls;
  // Only answers ending in the callOperation hint, which are Listing's, are rewritten; the
  // overview and no-match texts carry no hint.
  if (calls != CallTools::kSingle && result.text.ends_with(kSearchHint)) {
    result.text.replace(result.text.size() - kSearchHint.size(), kSearchHint.size(),
                        calls == CallTools::kSplit ? kSplitSearchHint : kSplitReadsSearchHint);
  }
  return result;
}

}  // namespace

// The description's calling tools come from calls; the handler's hint follows the facade's options
// at call time.
MetaTool SearchOperationsRow(CallTools calls) {
  mcp::Tool definition{
      "searchOperations",
      std::string("Discover korvel operations without loading their schemas. With no "
                  "arguments, lists the categories. With a category, lists that category's "
                  "operations. With a query, lists operations whose name or summary matches. "
                  "Then use describeOperation for an operation's arguments and ") +
          CallingTools(calls) + " to run it.",
      R"j({"type":"object","properties":{"query":{"type":"string","description":"keyword )j"
      R"j(matched against operation names and summaries"},"category":{"type":"string",)j"
      R"j("description":"restrict results to one category"},"page":{"type":"integer",)j"
      R"j("minimum":1,"description":"page of a long answer, from 1 (default 1)"}}})j",
      "Search operations", kReadsCatalogue};
  // It reads the published index only.
  return {.definition = std::move(definition), .handle = HandleSearch, .reaches_upstream = false};
}

}  // namespace korvel::metatools
