#include "util/url.h"

#include <algorithm>

#include "util/number.h"
#include "util/text.h"

namespace korvel::url {
namespace {

constexpr size_t kNone = std::string_view::npos;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where the authority begins: just after "scheme://"; kNone when text does
// not begin with a scheme and "://".
size_t AuthorityStart(std::string_view text) {
  size_t colon = text.find("://");
  if (colon == kNone || colon == 0 || !IsLetter(text[0])) return kNone;
  for (char c : text.substr(0, colon)) {
    if (!IsLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return kNone;
  }
  return colon + 3;
}

// The authority's end: its first '/', '?' or '#', or the end of text.
size_t AuthorityEnd(std::string_view text, size_t start) {
  return std::min(text.find_first_of("/?#", start), text.size());
}

// Whether an IPv6 literal's brackets hold an address: hexadecimal digits,
// ':' and '.' (at least one ':'), then a zone after '%' if any.
bool IsIpv6Literal(std::string_view inside) {
  std::string_view address = inside.substr(0, inside.find('%'));
  if (address.find(':') == kNone) return false;
  return std::ranges::all_of(address, [](char c) {
    return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') || c == ':' || c == '.';
  });
}

// Whether libcurl takes host as a host name: no byte that it refuses there.
// A percent-encoded byte is kept as written; libcurl decodes it first and
// may then refuse it, which only makes it refuse more.
bool IsHostName(std::string_view host) {
  return !host.empty() && host.find_first_of("/:#?!@{}[]\\$'\"^`*<>=;,+&()") == kNone;
}

// Splits "host[:port]" into url; false when either is malformed.
bool ReadHostAndPort(std::string_view hostport, Url& url) {
  size_t host_end = hostport.find(':');
  if (hostport.starts_with('[')) {
    size_t close = hostport.find(']');
    if (close == kNone || !IsIpv6Literal(hostport.substr(1, close - 1))) return false;
    host_end = close + 1;
    if (host_end < hostport.size() && hostport[host_end] != ':') return false;
  } else if (!IsHostName(hostport.substr(0, host_end))) {
    return false;
  }
  url.host = hostport.substr(0, host_end);
  if (host_end >= hostport.size()) return true;
  url.port = hostport.substr(host_end + 1);
  if (url.port.empty()) return true;  // "http://h:/x" names no port
  auto port = text::ParseWhole<unsigned>(url.port);
  return port && *port <= 65535;
}

// Reads what follows the authority: path, query and fragment.
void ReadRest(std::string_view rest, Url& url) {
  size_t hash = rest.find('#');
  if (hash != kNone) {
    url.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  size_t question = rest.find('?');
  if (question != kNone) url.query = rest.substr(question + 1);
  url.path = rest.substr(0, question);
}

// Where the first ':' of authority is that is not inside an IPv6 literal.
size_t PortColon(std::string_view authority) {
  size_t from = authority.starts_with('[') ? authority.find(']') : 0;
  return from == kNone ? kNone : authority.find(':', from);
}

// Where the password that Redact hides ends (at an '@'), given the ':'
// before it; kNone when the ':' begins no password.
size_t AmbiguousPasswordEnd(std::string_view text, std::string_view after_colon, size_t end) {
  size_t at = text.find('@', end);
  if (at == kNone) return kNone;
  size_t segment_end = std::min(text.find_first_of("/?#", at), text.size());
  bool port = after_colon.find_first_not_of("0123456789") == kNone;
  if (port && text.find_first_of("/?#", end + 1) < at) return kNone;
  return text.rfind('@', segment_end - 1);
}

// Where text's query lies: from the '?' (kNone when there is none) to the
// fragment's '#' or the end.
struct QuerySpan {
  size_t question;
  size_t end;
};
QuerySpan FindQuery(std::string_view text) {
  size_t hash = std::min(text.find('#'), text.size());
  return {text.substr(0, hash).find('?'), hash};
}

}  // namespace

Origin Url::origin() const {
  Origin o{scheme, host, ""};
  if (auto n = text::ParseWhole<unsigned>(port)) {
    o.port = std::to_string(*n);
  } else if (!port.empty()) {
    o.port = port;
  } else if (scheme == "http") {
    o.port = "80";
  } else if (scheme == "https") {
    o.port = "443";
  }
  return o;
}

std::optional<Url> Parse(std::string_view text) {
  size_t start = AuthorityStart(text);
  if (start == kNone) return std::nullopt;
  if (std::ranges::any_of(text, [](unsigned char c) { return c <= ' ' || c == 0x7f; })) {
    return std::nullopt;
  }
  Url url;
  url.scheme = text::AsciiLower(text.substr(0, start - 3));
  size_t end = AuthorityEnd(text, start);
  std::string_view authority = text.substr(start, end - start);
  size_t at = authority.find('@');
  if (at != kNone) {
    std::string_view user_info = authority.substr(0, at);
    size_t colon = user_info.find(':');
    url.has_user_info = true;
    url.user = user_info.substr(0, colon);
    if (colon != kNone) url.password = user_info.substr(colon + 1);
    authority.remove_prefix(at + 1);
  }
  if (!ReadHostAndPort(authority, url)) return std::nullopt;
  ReadRest(text.substr(end), url);
  return url;
}

bool SameOrigin(std::string_view a, std::string_view b) {
  auto x = Parse(a);
  auto y = Parse(b);
  return x && y && x->origin() == y->origin();
}

bool IsHttp(std::string_view text) {
  size_t start = AuthorityStart(text);
  if (start == kNone) return false;
  std::string scheme = text::AsciiLower(text.substr(0, start - 3));
  return scheme == "http" || scheme == "https";
}

std::string Redact(std::string_view text) {
  size_t start = AuthorityStart(text);
  if (start == kNone) start = 0;
  size_t end = AuthorityEnd(text, start);
  std::string_view authority = text.substr(start, end - start);
  size_t at = authority.rfind('@');
  size_t colon;
  size_t secret_end;
  if (at != kNone) {
    colon = authority.substr(0, at).find(':');
    secret_end = start + at;
  } else {
    // No '@' ends the authority: either there is no user information, or
    // a password holding a '/', '?' or '#' cut the authority short.
    colon = PortColon(authority);
    secret_end =
        colon == kNone ? kNone : AmbiguousPasswordEnd(text, authority.substr(colon + 1), end);
  }
  if (colon == kNone || secret_end == kNone) return std::string(text);
  std::string out(text.substr(0, start + colon + 1));
  out += "***";
  out += text.substr(secret_end);
  return out;
}

std::string WithoutUserInfo(std::string_view text) {
  auto url = Parse(text);
  if (!url) return Redact(text);
  if (!url->has_user_info) return std::string(text);
  size_t start = AuthorityStart(text);
  size_t at = text.find('@', start);
  return std::string(text.substr(0, start)) + std::string(text.substr(at + 1));
}

std::string_view Query(std::string_view text) {
  auto [question, end] = FindQuery(text);
  return question == kNone ? std::string_view() : text.substr(question + 1, end - question - 1);
}

std::string WithQuery(std::string_view text, std::string_view query) {
  auto [question, end] = FindQuery(text);
  std::string out(text.substr(0, std::min(question, end)));
  if (!query.empty()) {
    out += '?';
    out += query;
  }
  out += text.substr(end);
  return out;
}

std::string WithoutQueryFields(std::string_view text, const std::vector<std::string>& names) {
  if (names.empty()) return std::string(text);
  std::string kept;
  for (std::string_view field : text::Split(Query(text), "&")) {
    std::string_view name = field.substr(0, field.find('='));
    if (field.empty() || std::ranges::find(names, name) != names.end()) continue;
    if (!kept.empty()) kept += '&';
    kept += field;
  }
  return WithQuery(text, kept);
}

}  // namespace korvel::url
