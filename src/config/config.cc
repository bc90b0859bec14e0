#include "config/config.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace korvel::config {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// RFC 9110 token characters, the only ones a field name may hold.
bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

bool HasControl(std::string_view s) {
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
  }
  return false;
}

std::string_view TrimBlanks(std::string_view s) {
  size_t start = s.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return s.substr(start, s.find_last_not_of(" \t") - start + 1);
}

Result<Headers> HeadersFrom(const char* variable) {
  auto headers = ParseHeaderLines(Env(variable));
  if (!headers) return Fail(std::string(variable) + " " + headers.error().message());
  return headers;
}

// A size limit: unset or empty gives fallback; otherwise decimal digits
// only, at least 1.
Result<std::size_t> SizeFrom(const char* variable, std::size_t fallback) {
  std::string text = Env(variable);
  if (text.empty()) return fallback;
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n == 0) {
    return Fail(std::string(variable) + " must be a positive whole number of bytes");
  }
  return n;
}

Result<void> LoadLimits(Config& c) {
  auto response = SizeFrom("KORVEL_MAX_RESPONSE_BYTES", kDefaultMaxResponseBytes);
  if (!response) return Fail(response.error());
  auto description = SizeFrom("KORVEL_MAX_DESCRIPTION_BYTES", kDefaultMaxDescriptionBytes);
  if (!description) return Fail(description.error());
  auto line = SizeFrom("KORVEL_MAX_LINE_BYTES", kDefaultMaxLineBytes);
  if (!line) return Fail(line.error());
  auto result = SizeFrom("KORVEL_MAX_RESULT_BYTES", kDefaultMaxResultBytes);
  if (!result || *result < kMinResultBytes || *result > kMaxResultBytes) {
    return Fail("KORVEL_MAX_RESULT_BYTES must be a whole number of bytes from " +
                std::to_string(kMinResultBytes) + " to " + std::to_string(kMaxResultBytes));
  }
  c.max_result_bytes = *result;
  c.max_response_bytes = *response;
  c.max_description_bytes = *description;
  c.max_line_bytes = *line;
  return {};
}

// A variable that is one of two words: false for the first (or unset or
// empty), true for the second.
Result<bool> ChoiceFrom(const char* variable, std::string_view first, std::string_view second) {
  std::string text = Env(variable);
  if (text.empty() || text == first) return false;
  if (text == second) return true;
  return Fail(std::string(variable) + " must be " + std::string(first) + " or " +
              std::string(second));
}

std::vector<std::string> ListFrom(const char* variable) {
  std::vector<std::string> out;
  std::string text = Env(variable);
  for (size_t start = 0; start <= text.size();) {
    size_t end = std::min(text.find(',', start), text.size());
    std::string_view item = TrimBlanks(std::string_view(text).substr(start, end - start));
    if (!item.empty()) out.emplace_back(item);
    start = end + 1;
  }
  return out;
}

Result<void> LoadToolChoices(Config& c) {
  auto split = ChoiceFrom("KORVEL_CALL_TOOLS", "single", "split");
  if (!split) return Fail(split.error());
  auto inline_refs = ChoiceFrom("KORVEL_SCHEMA_REFS", "keep", "inline");
  if (!inline_refs) return Fail(inline_refs.error());
  c.split_call_tools = *split;
  c.inline_schema_refs = *inline_refs;
  c.pinned_tools = ListFrom("KORVEL_TOOLS");
  return {};
}

}  // namespace

Result<void> Config::Validate() const {
  if (api_base_url.empty() && spec_url.empty()) return Fail("KORVEL_API_URL must not be empty");
  return {};
}

Headers Config::OperationHeaders() const {
  Headers out;
  if (!api_token.empty()) out.emplace_back("Authorization", "Bearer " + api_token);
  out.insert(out.end(), api_headers.begin(), api_headers.end());
  return out;
}

Result<Headers> ParseHeaderLines(std::string_view text) {
  Headers out;
  int number = 1;
  for (size_t start = 0; start <= text.size(); ++number) {
    size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (TrimBlanks(line).empty()) continue;
    size_t colon = line.find(':');
    std::string_view name = colon == std::string_view::npos ? line : line.substr(0, colon);
    std::string_view value =
        colon == std::string_view::npos ? "" : TrimBlanks(line.substr(colon + 1));
    if (colon == std::string_view::npos || !IsToken(name) || HasControl(value)) {
      return Fail("line " + std::to_string(number) + ": expected \"Name: value\"");
    }
    out.emplace_back(std::string(name), std::string(value));
  }
  return out;
}

Result<std::chrono::seconds> ParseCallTimeout(std::string_view text) {
  constexpr int64_t kMaxSeconds = 86400;
  int64_t seconds = 0;
  bool valid = !text.empty() && text.size() <= 5;
  for (char c : text) {
    valid = valid && c >= '0' && c <= '9';
    if (valid) seconds = seconds * 10 + (c - '0');
  }
  if (!valid || seconds < 1 || seconds > kMaxSeconds) {
    return Fail("KORVEL_CALL_TIMEOUT must be a whole number of seconds from 1 to 86400");
  }
  return std::chrono::seconds(seconds);
}

Result<Config> Load() {
  Config c;
  c.spec_url = Env("KORVEL_SPEC_URL");
  c.api_base_url = Env("KORVEL_API_URL");
  if (c.api_base_url.empty() && c.spec_url.empty()) c.api_base_url = kDefaultAPIBaseURL;
  c.api_token = Env("KORVEL_API_TOKEN");
  if (HasControl(c.api_token) || c.api_token.find('\t') != std::string::npos) {
    return Fail("KORVEL_API_TOKEN must be one line");
  }
  auto api_headers = HeadersFrom("KORVEL_API_HEADERS");
  if (!api_headers) return Fail(api_headers.error());
  c.api_headers = std::move(*api_headers);
  auto spec_headers = HeadersFrom("KORVEL_SPEC_HEADERS");
  if (!spec_headers) return Fail(spec_headers.error());
  c.spec_headers = std::move(*spec_headers);
  if (auto limits = LoadLimits(c); !limits) return std::unexpected(limits.error());
  if (std::string timeout = Env("KORVEL_CALL_TIMEOUT"); !timeout.empty()) {
    auto seconds = ParseCallTimeout(timeout);
    if (!seconds) return Fail(seconds.error());
    c.call_timeout = *seconds;
  }
  if (auto tools = LoadToolChoices(c); !tools) return std::unexpected(tools.error());
  if (auto ok = c.Validate(); !ok) return std::unexpected(ok.error());
  return c;
}

}  // namespace korvel::config
