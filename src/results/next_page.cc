/*
 * Works out which of an operation's arguments page and what arguments a response gives for its
 * next page. NextPage reads the Link field first, through NextLink and FromURL, and only when that
 * yields nothing reads the body's outline through FromBody, which tries next-URL paths, then
 * cursor paths, then has_more with the last item's id. Names are passed through Folded before they
 * are compared with the tables, so every table entry must be written in folded form. ArgumentFor
 * turns a found cursor into the operation's own spelling of a paging argument.
 */
#include "results/next_page.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "util/text.h"
#include "util/url.h"
#include "util/value_text.h"

namespace korvel::results {
namespace {

// A name lower-cased with everything but letters and digits removed:
// per_page, perPage and page[size] all compare alike.
std::string Folded(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

// Entries are already folded (lower case, letters and digits only), since IsPaging compares them
// with Folded names; an entry with an underscore or capital would never match.
constexpr std::array<std::string_view, 24> kPagingNames = {
    "page",       "perpage",     "pagesize",      "pagenumber",
    "pagelimit",  "limit",       "offset",        "cursor",
    "after",      "before",      "startingafter", "endingbefore",
    "pagetoken",  "nexttoken",   "nextpagetoken", "continuation",
    "marker",     "maxresults",  "skip",          "top",
    "startindex", "startcursor", "nextcursor",    "continuationtoken"};

// For example "page[size]" folds to "pagesize" and "per_page" to "perpage", so both count as
// paging.
bool IsPaging(std::string_view name) {
  return std::ranges::find(kPagingNames, Folded(name)) != kPagingNames.end();
}

// Arguments that take a cursor, in order of preference.
constexpr std::array<std::string_view, 10> kCursorArgs = {
    "cursor",       "after",  "pagetoken",   "nexttoken",     "continuationtoken",
    "continuation", "marker", "startcursor", "startingafter", "nextcursor"};
constexpr std::array<std::string_view, 3> kAfterIdArgs = {"startingafter", "after", "cursor"};

// The first of the operation's paging arguments that the preference names,
// else fallback.
template <size_t N>
std::string ArgumentFor(const std::vector<std::string>& paging,
                        const std::array<std::string_view, N>& preference,
                        std::string_view fallback) {
  // The preference is the outer loop, so it outranks the operation's order: with paging
  // {"page_token", "after"} and kCursorArgs, "after" is returned, because it comes before
  // "pagetoken". The name comes back as the operation spells it, not folded.
  for (std::string_view wanted : preference) {
    for (const std::string& name : paging) {
      if (Folded(name) == wanted) return name;
    }
  }
  return std::string(fallback);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Setting bit 0x20 lower-cases an ASCII letter, so 'A' to 'F' and 'a' to 'f' both give 10 to 15;
  // digits are handled above, before this bit is set.
  c = static_cast<char>(c | 0x20);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Form encoding: '+' stands for a space. A '%' without two hex digits after it is kept as it
    // is.
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() + 0 && HexDigit(s[i + 1]) >= 0 &&
               HexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The query arguments of url, decoded, in order.
ArgumentValues QueryOf(std::string_view url) {
  ArgumentValues out;
  for (std::string_view pair : text::Split(url::Query(url), "&")) {
    // A pair with no '=' gives the whole pair as the name and an empty value.
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string name = PercentDecoded(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : PercentDecoded(pair.substr(eq + 1));
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

// The arguments of a next-page URL that this call did not already send as
// they are: the paging ones when there are such, else all of them.
ArgumentValues FromURL(std::string_view url, const boost::json::object& args) {
  ArgumentValues changed, paging;
  for (auto& [name, value] : QueryOf(url)) {
    const boost::json::value* given = args.if_contains(name);
    // A query argument this call already sent with the same text, as ValueText renders it, carries
    // nothing new and is dropped.
    if (given && ValueText(*given) == value) continue;
    if (IsPaging(name)) paging.emplace_back(name, value);
    changed.emplace_back(std::move(name), std::move(value));
  }
  // Example: the call sent q=a and page=1, and the URL has q=a&page=2&sig=x; changed holds page=2
  // and sig=x, paging holds only page=2, and page=2 is returned.
  return paging.empty() ? changed : paging;
}

// The URL of the Link field's entry with rel "next"; empty when none.
std::string NextLink(const http::HttpResponse& resp) {
  for (const auto& [field, value] : resp.headers) {
    if (!http::SameFieldName(field, "Link")) continue;
    std::string_view rest = value;
    while (true) {
      size_t open = rest.find('<');
      if (open == std::string_view::npos) break;
      size_t close = rest.find('>', open);
      if (close == std::string_view::npos) break;
      std::string_view url = rest.substr(open + 1, close - open - 1);
      size_t next_entry = rest.find('<', close);
      // The parameters of one entry run from after its '>' to the next '<'; when there is no later
      // '<', the substring runs to the end of the value.
      std::string params = text::ToLower(rest.substr(close + 1, next_entry - close - 1));
      size_t rel = params.find("rel=");
      if (rel != std::string::npos) {
        std::string_view rels = std::string_view(params).substr(rel + 4);
        // A quoted rel list ends at its closing quote; an unquoted one ends at the first ';' or
        // ','. Several space-separated rels, as in rel="next last", are each checked.
        if (!rels.empty() && rels[0] == '"') rels = rels.substr(1, rels.find('"', 1) - 1);
        rels = rels.substr(0, rels.find_first_of(";,"));
        for (std::string_view r : text::Split(rels, " ")) {
          if (r == "next") return std::string(url);
        }
      }
      if (next_entry == std::string_view::npos) break;
      rest = rest.substr(next_entry);
    }
  }
  return {};
}

bool LooksLikeURL(std::string_view s) {
  return s.starts_with("http://") || s.starts_with("https://") || s.starts_with("/") ||
         s.find('?') != std::string_view::npos;
}

// The node at a dotted path from the top-level object.
std::optional<uint32_t> At(const Outline& o, std::string_view path) {
  // Starts at the top-level node 0; Member gives nullopt as soon as a step reaches a value that is
  // not an object or lacks the name.
  uint32_t i = 0;
  for (std::string_view name : text::Split(path, ".")) {
    auto m = o.Member(i, name);
    if (!m) return std::nullopt;
    i = *m;
  }
  return i;
}

// Where a body says what its next page is.
constexpr std::array<std::string_view, 9> kNextURLs = {
    "next",       "next_page",   "next_page_url",    "nextLink",           "@odata.nextLink",
    "links.next", "paging.next", "_links.next.href", "pagination.next_url"};
constexpr std::array<std::string_view, 12> kNextCursors = {"next_cursor",
                                                           "nextCursor",
                                                           "next_page_token",
                                                           "nextPageToken",
                                                           "next_token",
                                                           "nextToken",
                                                           "continuation_token",
                                                           "continuationToken",
                                                           "response_metadata.next_cursor",
                                                           "meta.next_cursor",
                                                           "pagination.next_cursor",
                                                           "meta.nextCursor"};

ArgumentValues FromBody(const Outline& o, const std::vector<std::string>& paging,
                        const boost::json::object& args) {
  if (o.kind(0) != '{') return {};
  for (std::string_view path : kNextURLs) {
    auto node = At(o, path);
    auto value = node ? o.StringValue(*node) : std::nullopt;
    // A missing, non-string or empty value moves on to the next path; so does a URL whose query
    // adds no new arguments.
    if (!value || value->empty()) continue;
    if (LooksLikeURL(*value)) {
      ArgumentValues next = FromURL(*value, args);
      if (!next.empty()) return next;
    } else {
      // A value that does not look like a URL is taken to be a cursor itself.
      return {{ArgumentFor(paging, kCursorArgs, "cursor"), *value}};
    }
  }
  for (std::string_view path : kNextCursors) {
    auto node = At(o, path);
    auto value = node ? o.StringValue(*node) : std::nullopt;
    if (!value || value->empty()) continue;
    std::string_view fallback =
        Folded(path).find("token") != std::string::npos ? "pageToken" : "cursor";
    return {{ArgumentFor(paging, kCursorArgs, fallback), *value}};
  }
  if (GoesOnAfterLastItem(o)) {
    // Only the first top-level list that is not empty and whose last item has an id is used. A
    // string id is decoded; any other id, a number say, is sent as its raw JSON text.
    for (uint32_t c : o.Children(0)) {
      if (o.kind(c) != '[') continue;
      std::vector<uint32_t> items = o.Children(c);
      if (items.empty()) continue;
      auto id = o.Member(items.back(), "id");
      if (!id) continue;
      std::string value = o.StringValue(*id).value_or(std::string(o.Span(*id)));
      return {{ArgumentFor(paging, kAfterIdArgs, "starting_after"), std::move(value)}};
    }
  }
  return {};
}

}  // namespace

bool GoesOnAfterLastItem(const Outline& body) {
  auto more = body.Member(0, "has_more");
  // Comparing with "true" is exact because the outline's text is compact JSON; a top level that is
  // not an object has no member, so the result is false.
  return more && body.Span(*more) == "true";
}

std::vector<std::string> PagingArguments(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    if (IsPaging(name)) out.push_back(name);
  }
  // Sorting with unique drops only exact repeats; per_page and perPage are both kept.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

ArgumentValues NextPage(const http::HttpResponse& resp, const Outline* body,
                        const std::vector<std::string>& paging, const boost::json::object& args) {
  // A Link whose URL adds no new arguments does not end the search; the body is read next.
  if (std::string link = NextLink(resp); !link.empty()) {
    ArgumentValues next = FromURL(link, args);
    if (!next.empty()) return next;
  }
  return body ? FromBody(*body, paging, args) : ArgumentValues{};
}

}  // namespace korvel::results
