#include "config/config.h"

#include <algorithm>
#include <cctype>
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

// Lines of text (LF or CRLF), each handed with its number to take, blank
// ones skipped; stops at the first failure.
template <typename Take>
Result<void> ForEachLine(std::string_view text, Take take) {
  int number = 1;
  for (size_t start = 0; start <= text.size(); ++number) {
    size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (TrimBlanks(line).empty()) continue;
    if (auto ok = take(line, number); !ok) return ok;
  }
  return {};
}

bool IsOneLine(std::string_view s) { return !HasControl(s) && s.find('\t') == std::string::npos; }

Result<void> LoadOAuth(Config& c) {
  OAuth& o = c.oauth;
  o.token_url = Env("KORVEL_OAUTH_TOKEN_URL");
  o.client_id = Env("KORVEL_OAUTH_CLIENT_ID");
  o.client_secret = Env("KORVEL_OAUTH_CLIENT_SECRET");
  o.scopes = Env("KORVEL_OAUTH_SCOPES");
  o.audience = Env("KORVEL_OAUTH_AUDIENCE");
  for (const auto& [name, value] : {std::pair{"KORVEL_OAUTH_CLIENT_ID", &o.client_id},
                                    std::pair{"KORVEL_OAUTH_CLIENT_SECRET", &o.client_secret},
                                    std::pair{"KORVEL_OAUTH_TOKEN_URL", &o.token_url}}) {
    if (!IsOneLine(*value)) return Fail(std::string(name) + " must be one line");
  }
  if (o.client_id.empty() != o.client_secret.empty()) {
    return Fail("KORVEL_OAUTH_CLIENT_ID and KORVEL_OAUTH_CLIENT_SECRET must be set together");
  }
  std::string auth = Env("KORVEL_OAUTH_CLIENT_AUTH");
  if (auth != "" && auth != "basic" && auth != "body") {
    return Fail("KORVEL_OAUTH_CLIENT_AUTH must be \"basic\" or \"body\"");
  }
  o.auth_in_body = auth == "body";
  if (o.enabled() && !c.api_token.empty()) {
    return Fail("KORVEL_API_TOKEN and KORVEL_OAUTH_CLIENT_ID are both set: use one of them");
  }
  return {};
}

Result<void> LoadKeys(Config& c) {
  c.api_key = Env("KORVEL_API_KEY");
  if (!IsOneLine(c.api_key)) return Fail("KORVEL_API_KEY must be one line");
  c.api_key_scheme = Env("KORVEL_API_KEY_SCHEME");
  auto query = ParseQueryLines(Env("KORVEL_API_QUERY"));
  if (!query) return Fail("KORVEL_API_QUERY " + query.error().message());
  c.api_query = std::move(*query);
  return {};
}

Result<void> LoadForwarding(Config& c) {
  auto forward = ParseForwardLines(Env("KORVEL_HTTP_FORWARD_HEADERS"));
  if (!forward) return Fail("KORVEL_HTTP_FORWARD_HEADERS " + forward.error().message());
  c.forward_headers = std::move(*forward);
  // With KORVEL_HTTP_TOKEN, Authorization carries korvel-mcp's own token.
  if (Env("KORVEL_HTTP_TOKEN").empty()) return {};
  for (const auto& [inbound, upstream] : c.forward_headers) {
    std::string lower = inbound;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == "authorization") {
      return Fail(
          "KORVEL_HTTP_FORWARD_HEADERS cannot forward Authorization: with KORVEL_HTTP_TOKEN set it "
          "carries the token for korvel-mcp itself");
    }
  }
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

Result<QueryFields> ParseQueryLines(std::string_view text) {
  QueryFields out;
  auto ok = ForEachLine(text, [&out](std::string_view line, int number) -> Result<void> {
    size_t equals = line.find('=');
    std::string_view name = TrimBlanks(line.substr(0, equals));
    if (equals == std::string_view::npos || name.empty() || HasControl(line)) {
      return Fail("line " + std::to_string(number) + ": expected \"name=value\"");
    }
    out.emplace_back(std::string(name), std::string(line.substr(equals + 1)));
    return {};
  });
  if (!ok) return Fail(ok.error());
  return out;
}

Result<ForwardedFields> ParseForwardLines(std::string_view text) {
  ForwardedFields out;
  auto ok = ForEachLine(text, [&out](std::string_view line, int number) -> Result<void> {
    size_t colon = line.find(':');
    std::string_view inbound = TrimBlanks(line.substr(0, colon));
    std::string_view upstream =
        colon == std::string_view::npos ? "" : TrimBlanks(line.substr(colon + 1));
    if (!IsToken(inbound) || !IsToken(upstream)) {
      return Fail("line " + std::to_string(number) + ": expected \"Inbound-Name: Upstream-Name\"");
    }
    out.emplace_back(std::string(inbound), std::string(upstream));
    return {};
  });
  if (!ok) return Fail(ok.error());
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
  for (auto load : {LoadOAuth, LoadKeys, LoadForwarding}) {
    if (auto ok = load(c); !ok) return std::unexpected(ok.error());
  }
  if (auto ok = c.Validate(); !ok) return std::unexpected(ok.error());
  return c;
}

}  // namespace korvel::config
