/*
 * Builds a Config from KORVEL_* environment variables, read only through Env. Load first fills the
 * URLs and the token, then the header lists, size limits and timeouts. It then runs the Load*
 * helpers in a fixed order, each checking one group of variables and writing into the same Config.
 * The first failure ends Load with a message that names the variable. Multi-line values go through
 * ForEachLine, which hands each non-blank line to a parser for that format.
 */
#include "config/config.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "config/env.h"
#include "util/number.h"
#include "util/text.h"

namespace korvel::config {

// getenv gives null for an unset variable. Mapping that to "" means no caller can tell unset from
// set-but-empty, and every default below keys on empty.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

namespace {

// Any byte below 0x20 except tab counts, and so does DEL. Bytes from 0x80 up pass, so UTF-8 text
// is accepted. Tab is allowed here and refused separately by IsOneLine.
bool HasControl(std::string_view s) {
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
  }
  return false;
}

// Strips only spaces and tabs, not CR or LF, and an all-blank view gives an empty one. Example: "
// \tX-Key \t" becomes "X-Key".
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
  // A zero limit is refused with the same message as text that is not a number.
  std::string text = Env(variable);
  if (text.empty()) return fallback;
  std::optional<std::size_t> n = text::ParseWhole<std::size_t>(text);
  if (!n || *n == 0) {
    return Fail(std::string(variable) + " must be a positive whole number of bytes");
  }
  return *n;
}

// A whole number of seconds from 1 to max, digits only, at most five of
// them (longer texts, leading zeros included, are refused); nullopt for
// anything else.
std::optional<std::chrono::seconds> WholeSeconds(std::string_view text, uint32_t max) {
  // The length cap bounds the text before parsing. Five digits hold 86400, the largest max used
  // here, while "000060" (six characters) is refused. Example: "90" with max 600 gives 90 s, while
  // "0" and "601" give nullopt.
  std::optional<uint32_t> n = text.size() <= 5 ? text::ParseWhole<uint32_t>(text) : std::nullopt;
  if (!n || *n < 1 || *n > max) return std::nullopt;
  return std::chrono::seconds(*n);
}

// All four limits are parsed before any is stored, so a failure leaves c unchanged.
Result<void> LoadLimits(Config& c) {
  auto response = SizeFrom("KORVEL_MAX_RESPONSE_BYTES", kDefaultMaxResponseBytes);
  if (!response) return Fail(response.error());
  auto description = SizeFrom("KORVEL_MAX_DESCRIPTION_BYTES", kDefaultMaxDescriptionBytes);
  if (!description) return Fail(description.error());
  auto line = SizeFrom("KORVEL_MAX_LINE_BYTES", kDefaultMaxLineBytes);
  if (!line) return Fail(line.error());
  auto result = SizeFrom("KORVEL_MAX_RESULT_BYTES", kDefaultMaxResultBytes);
  // Any failure of KORVEL_MAX_RESULT_BYTES, including unparsable text or zero, gets the range
  // message instead of SizeFrom's. For example, "512" fails for being below 1024, while unset
  // gives 60000, which is inside the range.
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
    // Only one CR just before the LF is removed, which turns CRLF into LF. A CR elsewhere stays in
    // the line for the parsers' own checks to judge.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (TrimBlanks(line).empty()) continue;
    if (auto ok = take(line, number); !ok) return ok;
  }
  return {};
}

// Stricter than HasControl alone, because a tab is refused as well.
bool IsOneLine(std::string_view s) { return !HasControl(s) && s.find('\t') == std::string::npos; }

Result<void> LoadOAuth(Config& c) {
  OAuth& o = c.oauth;
  o.token_url = Env("KORVEL_OAUTH_TOKEN_URL");
  o.client_id = Env("KORVEL_OAUTH_CLIENT_ID");
  o.client_secret = Env("KORVEL_OAUTH_CLIENT_SECRET");
  o.scopes = Env("KORVEL_OAUTH_SCOPES");
  o.audience = Env("KORVEL_OAUTH_AUDIENCE");
  // Only these three are checked for being one line; scopes and audience are stored as read.
  for (const auto& [name, value] : {std::pair{"KORVEL_OAUTH_CLIENT_ID", &o.client_id},
                                    std::pair{"KORVEL_OAUTH_CLIENT_SECRET", &o.client_secret},
                                    std::pair{"KORVEL_OAUTH_TOKEN_URL", &o.token_url}}) {
    if (!IsOneLine(*value)) return Fail(std::string(name) + " must be one line");
  }
  // Both must be set or both empty. Either one alone is refused, so enabled() (a non-empty
  // client_id) implies a secret.
  if (o.client_id.empty() != o.client_secret.empty()) {
    return Fail("KORVEL_OAUTH_CLIENT_ID and KORVEL_OAUTH_CLIENT_SECRET must be set together");
  }
  std::string auth = Env("KORVEL_OAUTH_CLIENT_AUTH");
  if (auth != "" && auth != "basic" && auth != "body") {
    return Fail("KORVEL_OAUTH_CLIENT_AUTH must be \"basic\" or \"body\"");
  }
  // Unset, empty and "basic" all leave auth_in_body false, so HTTP Basic is the default.
  o.auth_in_body = auth == "body";
  // Load reads api_token before this loader runs, so moving that read after it would skip this
  // check.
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
  // With KORVEL_HTTP_TOKEN, or with sign-in, Authorization carries a token
  // for korvel-mcp itself, which never goes upstream.
  const char* own = !Env("KORVEL_HTTP_TOKEN").empty()    ? "KORVEL_HTTP_TOKEN"
                    : !Env("KORVEL_HTTP_ISSUER").empty() ? "KORVEL_HTTP_ISSUER"
                                                         : nullptr;
  if (!own) return {};
  for (const auto& [inbound, upstream] : c.forward_headers) {
    // Only the inbound name is compared, and case-insensitively. So "AUTHORIZATION: X-Auth" is
    // refused, while "X-Auth: Authorization" is accepted.
    if (text::ToLower(inbound) == "authorization") {
      return Fail("KORVEL_HTTP_FORWARD_HEADERS cannot forward Authorization: with " +
                  std::string(own) + " set it carries the token for korvel-mcp itself");
    }
  }
  return {};
}

// A variable that is one of two words: false for the first (or unset or
// empty), true for the second.
Result<bool> ChoiceFrom(const char* variable, std::string_view first, std::string_view second) {
  std::string text = Env(variable);
  // Matching is exact and case-sensitive, so "Split" fails rather than counting as "split".
  if (text.empty() || text == first) return false;
  if (text == second) return true;
  return Fail(std::string(variable) + " must be " + std::string(first) + " or " +
              std::string(second));
}

std::vector<std::string> ListFrom(const char* variable) {
  std::vector<std::string> out;
  std::string text = Env(variable);
  // Splits on every comma, trims each item and drops empty ones. Example: " a, ,b ," gives {"a",
  // "b"}, and unset gives an empty list.
  for (size_t start = 0; start <= text.size();) {
    size_t end = std::min(text.find(',', start), text.size());
    std::string_view item = TrimBlanks(std::string_view(text).substr(start, end - start));
    if (!item.empty()) out.emplace_back(item);
    start = end + 1;
  }
  return out;
}

Result<void> LoadToolChoices(Config& c) {
  // Both choices are parsed before either is stored.
  auto split = ChoiceFrom("KORVEL_CALL_TOOLS", "single", "split");
  if (!split) return Fail(split.error());
  auto inline_refs = ChoiceFrom("KORVEL_SCHEMA_REFS", "keep", "inline");
  if (!inline_refs) return Fail(inline_refs.error());
  c.split_call_tools = *split;
  c.inline_schema_refs = *inline_refs;
  c.pinned_tools = ListFrom("KORVEL_TOOLS");
  return {};
}

Result<void> LoadConfirm(Config& c) {
  std::string confirm = Env("KORVEL_CONFIRM");
  // Empty and "none" leave confirm at its default kNone. Any other word fails, and matching is
  // case-sensitive.
  if (confirm == "destructive") {
    c.confirm = ConfirmFrom::kDestructive;
  } else if (confirm == "writes") {
    c.confirm = ConfirmFrom::kWrites;
  } else if (!confirm.empty() && confirm != "none") {
    return Fail("KORVEL_CONFIRM must be none, destructive or writes");
  }
  return {};
}

Result<void> LoadCategories(Config& c) {
  std::string categories = Env("KORVEL_CATEGORIES");
  if (categories == "tags") {
    c.categories_from = CategoriesFrom::kTags;
  } else if (categories == "paths") {
    c.categories_from = CategoriesFrom::kPaths;
  } else if (!categories.empty() && categories != "auto") {
    return Fail("KORVEL_CATEGORIES must be auto, tags or paths");
  }
  return {};
}

Result<void> LoadCalls(Config& c) {
  // The two-character cap applies before parsing. "10" is the largest value accepted, and "010" is
  // refused by length. Unset or empty keeps kDefaultRetries.
  if (std::string retries = Env("KORVEL_RETRIES"); !retries.empty()) {
    std::optional<unsigned> n =
        retries.size() <= 2 ? text::ParseWhole<unsigned>(retries) : std::nullopt;
    if (!n || *n > static_cast<unsigned>(kMaxRetries)) {
      return Fail("KORVEL_RETRIES must be a whole number from 0 to " + std::to_string(kMaxRetries));
    }
    c.retries = static_cast<int>(*n);
  }
  std::string call_log = Env("KORVEL_CALL_LOG");
  // Empty and "calls" keep the default kCalls.
  if (call_log == "off") {
    c.call_log = CallLog::kOff;
  } else if (call_log == "writes") {
    c.call_log = CallLog::kWrites;
  } else if (!call_log.empty() && call_log != "calls") {
    return Fail("KORVEL_CALL_LOG must be off, calls or writes");
  }
  return {};
}

Result<void> LoadFilters(Config& c) {
  // The variable's name is handed to ParseOperationRules, and its message is passed on with no
  // prefix added here.
  auto include = ParseOperationRules("KORVEL_INCLUDE", Env("KORVEL_INCLUDE"));
  if (!include) return Fail(include.error());
  auto exclude = ParseOperationRules("KORVEL_EXCLUDE", Env("KORVEL_EXCLUDE"));
  if (!exclude) return Fail(exclude.error());
  std::string read_only = Env("KORVEL_READ_ONLY");
  // Only the exact texts "0" and "1" are accepted, so "true" or "yes" fail.
  if (read_only != "" && read_only != "0" && read_only != "1") {
    return Fail("KORVEL_READ_ONLY must be 0 or 1");
  }
  c.include_rules = std::move(*include);
  c.exclude_rules = std::move(*exclude);
  c.read_only = read_only == "1";
  return {};
}

}  // namespace

Result<void> Config::Validate() const {
  // Load never reaches this with both URLs empty, since it fills in kDefaultAPIBaseURL first.
  if (api_base_url.empty() && description_url.empty())
    return Fail("KORVEL_API_URL must not be empty");
  return {};
}

Headers Config::OperationHeaders() const {
  // The token's field comes first and api_headers follow in their configured order. With no token,
  // only api_headers are returned.
  Headers out;
  if (!api_token.empty()) out.emplace_back("Authorization", "Bearer " + api_token);
  out.insert(out.end(), api_headers.begin(), api_headers.end());
  return out;
}

Result<Headers> ParseHeaderLines(std::string_view text) {
  Headers out;
  auto ok = ForEachLine(text, [&out](std::string_view line, int number) -> Result<void> {
    size_t colon = line.find(':');
    std::string_view name = colon == std::string_view::npos ? line : line.substr(0, colon);
    std::string_view value =
        colon == std::string_view::npos ? "" : TrimBlanks(line.substr(colon + 1));
    // A tab inside the value passes HasControl, but any other control byte fails the line.
    if (colon == std::string_view::npos || !text::IsHttpToken(name) || HasControl(value)) {
      return Fail("line " + std::to_string(number) + ": expected \"Name: value\"");
    }
    out.emplace_back(std::string(name), std::string(value));
    return {};
  });
  if (!ok) return Fail(ok.error());
  return out;
}

Result<QueryFields> ParseQueryLines(std::string_view text) {
  QueryFields out;
  auto ok = ForEachLine(text, [&out](std::string_view line, int number) -> Result<void> {
    size_t equals = line.find('=');
    // substr(0, npos) takes the whole line when there is no "=", but that case fails just below.
    std::string_view name = TrimBlanks(line.substr(0, equals));
    if (equals == std::string_view::npos || name.empty() || HasControl(line)) {
      return Fail("line " + std::to_string(number) + ": expected \"name=value\"");
    }
    // The value is everything after the first "=", untrimmed: "a = b=c" gives name "a" and value "
    // b=c".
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
    // Both sides are trimmed, so "X-User : X-Forwarded-User" is read as the pair (X-User,
    // X-Forwarded-User).
    std::string_view inbound = TrimBlanks(line.substr(0, colon));
    std::string_view upstream =
        colon == std::string_view::npos ? "" : TrimBlanks(line.substr(colon + 1));
    if (!text::IsHttpToken(inbound) || !text::IsHttpToken(upstream)) {
      return Fail("line " + std::to_string(number) + ": expected \"Inbound-Name: Upstream-Name\"");
    }
    out.emplace_back(std::string(inbound), std::string(upstream));
    return {};
  });
  if (!ok) return Fail(ok.error());
  return out;
}

Result<std::chrono::seconds> ParseCallTimeout(std::string_view text) {
  // 86400 is one day in seconds.
  auto seconds = WholeSeconds(text, 86400);
  if (!seconds) {
    return Fail("KORVEL_CALL_TIMEOUT must be a whole number of seconds from 1 to 86400");
  }
  return *seconds;
}

Result<Config> Load() {
  Config c;
  c.description_url = Env("KORVEL_SPEC_URL");
  c.api_base_url = Env("KORVEL_API_URL");
  // The default base applies only when both URLs are unset or empty. With only KORVEL_SPEC_URL
  // set, api_base_url stays empty so that the description's servers supply it.
  if (c.api_base_url.empty() && c.description_url.empty()) c.api_base_url = kDefaultAPIBaseURL;
  c.api_token = Env("KORVEL_API_TOKEN");
  // This is the same test as IsOneLine: control bytes and tabs are refused.
  if (HasControl(c.api_token) || c.api_token.find('\t') != std::string::npos) {
    return Fail("KORVEL_API_TOKEN must be one line");
  }
  auto api_headers = HeadersFrom("KORVEL_API_HEADERS");
  if (!api_headers) return Fail(api_headers.error());
  c.api_headers = std::move(*api_headers);
  auto description_headers = HeadersFrom("KORVEL_SPEC_HEADERS");
  if (!description_headers) return Fail(description_headers.error());
  c.description_headers = std::move(*description_headers);
  if (auto limits = LoadLimits(c); !limits) return std::unexpected(limits.error());
  // An empty text keeps the default of 600 s, so only a set value is checked.
  if (std::string timeout = Env("KORVEL_CALL_TIMEOUT"); !timeout.empty()) {
    auto seconds = ParseCallTimeout(timeout);
    if (!seconds) return Fail(seconds.error());
    c.call_timeout = *seconds;
  }
  if (std::string timeout = Env("KORVEL_FETCH_TIMEOUT"); !timeout.empty()) {
    auto seconds = WholeSeconds(timeout, 600);
    if (!seconds) {
      return Fail("KORVEL_FETCH_TIMEOUT must be a whole number of seconds from 1 to 600");
    }
    c.fetch_timeout = *seconds;
  }
  // The loaders run in this order and share c. LoadOAuth needs api_token from above, and the first
  // failure stops the rest.
  for (auto load : {LoadToolChoices, LoadCalls, LoadCategories, LoadFilters, LoadConfirm, LoadOAuth,
                    LoadKeys, LoadForwarding}) {
    if (auto ok = load(c); !ok) return std::unexpected(ok.error());
  }
  // Validate runs last, on the fully loaded Config.
  if (auto ok = c.Validate(); !ok) return std::unexpected(ok.error());
  return c;
}

}  // namespace korvel::config
