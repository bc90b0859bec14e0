// Turning the upstream's answer into the tool result the agent reads: the
// body (pretty-printed when it is JSON) on success, the upstream's error body
// or the raw body with the error flag otherwise. A result stays within its
// size budget: over it, JSON is shortened with its structure kept and text
// is cut between characters, and a last text item says what was left out
// and how to get it. Images become image items; other bytes are never
// forced into text. Rendering cannot fail.
#pragma once

#include <boost/json.hpp>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_client.h"
#include "mcp/tool.h"
#include "util/context.h"

namespace korvel::results {

// The default result budget: about 15,000 tokens of text.
inline constexpr std::size_t kDefaultMaxResultBytes = 60000;

// What a call asks of its result beyond the response itself.
struct ResultShape {
  // The most bytes of text a result carries (the note that says what was
  // left out included; an error's help, added later, not).
  std::size_t max_bytes = kDefaultMaxResultBytes;
  // Dotted paths of the fields to keep (SelectFields); empty: all of them.
  std::vector<std::string> fields = {};
  // Whether the caller could have given fields, so a note may suggest them.
  bool takes_fields = false;
  // The operation's paging arguments, ascending (PagingArguments).
  std::vector<std::string> paging = {};
  // The call's arguments: a next-page URL's values that repeat them are not
  // named. May be null.
  const boost::json::object* args = nullptr;
  // What an embedded file is named by: the request's URL without user
  // information.
  std::string source_url = {};
  // The call's context: selecting fields stops once it is cancelled. May be
  // null.
  const Context* ctx = nullptr;
};

// For a 2xx response: "OK (<status text>)" when the body is empty or only
// white space; the body re-indented when the Content-Type names JSON; else
// the body byte for byte. The error flag is clear. Over the budget, the
// result is shortened and a note follows it; when the response tells of a
// next page, a note names the arguments for it. fields, when given, keep
// only those fields of a JSON body (the note names the paths that matched
// nothing). An image/png, jpeg, gif or webp body within the budget is an
// image item alone; any other body that is not text is "binary body:
// <type>, <N> bytes" and an embedded file when it fits the budget. When the
// call's context is cancelled while fields are selected, the result is the
// error "the call ended while the fields of its result were selected; the
// API had answered <status text>."
mcp::ToolResult SuccessResult(const http::HttpResponse& resp, const ResultShape& shape);
// The same with the default shape: the default budget, nothing else asked.
mcp::ToolResult SuccessResult(const http::HttpResponse& resp);

// For any other status: "[code] message" (followed by " — suggestion" when
// there is one) when the body is the upstream's error object with a
// non-empty code; else "api error: <status text> — <body>", a body that is
// not text given as "binary body: <type>, <N> bytes". Error flag set. Over
// the budget, shortened as a success is, with a note.
mcp::ToolResult ApiErrorResult(const http::HttpResponse& resp, const ResultShape& shape);
mcp::ToolResult ApiErrorResult(const http::HttpResponse& resp);

// What retrying a busy API did for a call.
struct Retried {
  int count = 0;       // how many times the request was sent again
  std::string status;  // the status text of the last answer that was retried
  // When the final answer says the API is busy (429, 503) and when to come
  // back: how long from its arrival.
  std::optional<std::chrono::seconds> come_back = std::nullopt;
};

// r with one more note item when there is something to tell: "[korvel:
// answered after N retries (<status>)]", "[korvel: the API said to come back
// in N s]", or both joined by "; ". r unchanged otherwise.
mcp::ToolResult WithRetryNote(mcp::ToolResult r, const Retried& retried);

// Whether a Content-Type value, lower-cased, contains "json".
bool IsJSON(std::string_view content_type);

// body re-indented with two spaces per level, tokens copied byte for byte;
// body unchanged when it is not one valid JSON value.
std::string PrettyJSON(std::string_view body);

}  // namespace korvel::results
