// Renders a fuzzed upstream response as a tool result: the input holds the
// status text and the Content-Type (one line each), then the body. Rendering
// never fails; re-indenting JSON keeps its tokens, so the re-indented body
// compacts to what the body compacts to. With the smallest budget and a
// field path, a result stays within the budget (its status and type being
// short), and the result of a JSON body, shortened or not, still parses.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "parts.h"
#include "results/render.h"
#include "util/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  auto parts = fuzz::SplitParts(data, size, 3);
  http::HttpResponse resp;
  resp.status_text = std::string(parts[0]);
  resp.headers = {{"Content-Type", std::string(parts[1])}};
  resp.body = std::string(parts[2]);
  if (results::SuccessResult(resp).is_error) std::abort();
  if (!results::ApiErrorResult(resp).is_error) std::abort();
  if (auto compact = json::Compact(resp.body)) {
    if (json::Compact(results::PrettyJSON(resp.body)) != compact) std::abort();
  }
  if (parts[0].size() > 64 || parts[1].size() > 64) return 0;
  results::ResultShape small{.max_bytes = 1024, .fields = {"a.b"}, .paging = {"page"}};
  mcp::ToolResult r = results::SuccessResult(resp, small);
  size_t text = r.text.size();
  for (const mcp::Content& item : r.more) {
    if (item.kind == mcp::Content::Kind::kText) text += item.data.size();
  }
  if (text > small.max_bytes) std::abort();
  if (results::IsJSON(parts[1]) && json::Parse(resp.body) && !json::Parse(r.text)) {
    std::abort();
  }
  return 0;
}
