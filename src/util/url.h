// URLs read one way everywhere: the parts of an absolute URL split as
// libcurl, which sends every request, splits them; the origin a request
// goes to; a URL's text for a log line or an error, its password hidden;
// its query read and edited.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::url {

// Where a request to a URL goes. A host is compared as written, so two
// spellings of one host ("Example.org" and "example.org") are two origins:
// a comparison may refuse a URL that goes to the same place, never accept
// one that goes elsewhere.
struct Origin {
  std::string scheme;  // lower case
  std::string host;    // as written; an IPv6 address keeps its brackets
  // Decimal without leading zeros; when the URL names none, the scheme's
  // default (80 for http, 443 for https, empty for any other scheme).
  std::string port;
  bool operator==(const Origin&) const = default;
};

// The parts of "scheme://[user[:password]@]host[:port][/path][?query][#fragment]",
// each as written (nothing is percent-decoded) unless its comment says
// otherwise.
struct Url {
  std::string scheme;  // lower case
  // Whether an '@' ends user information, which may be empty ("http://@h").
  bool has_user_info = false;
  std::string user;      // before the first ':' of the user information
  std::string password;  // after it; empty when there is none
  std::string host;      // not empty; an IPv6 address keeps its brackets
  std::string port;      // the digits after ':'; empty when absent
  std::string path;      // from the '/' that ends the authority; may be empty
  std::string query;     // after '?', which is not kept
  std::string fragment;  // after '#', which is not kept

  Origin origin() const;
};

// text read as libcurl reads an absolute URL: the scheme ends at the first
// ':', which "//" follows; the authority ends at the first '/', '?' or '#';
// the user information ends at the '@' inside the authority, and the
// password at the user information's first ':'. A password holding an
// unescaped '/', '?' or '#' therefore ends the authority early, as it does
// for libcurl. nullopt for what libcurl refuses: no scheme, an empty or
// malformed host (an authority with two '@' has one), a port that is not a
// number up to 65535, a byte at or below space or DEL anywhere. libcurl
// accepts a few shapes that are refused here ("http:/h", one slash; a
// scheme beginning with a digit): a URL refused here is never sent.
std::optional<Url> Parse(std::string_view text);

// Whether a and b both parse and go to the same origin.
bool SameOrigin(std::string_view a, std::string_view b);

// Whether text begins with "http://" or "https://", the scheme in any
// letter case. The rest is not checked.
bool IsHttp(std::string_view text);

// text with its password replaced by "***", for a log line or an error
// message; text with no password is returned as is. A URL without a scheme
// ("user:pw@host/x") is read as one with a scheme. The password Parse reads
// is the one hidden; where text is ambiguous, everything that may belong to
// the password is hidden as well: up to the last '@' of an authority that
// holds two ("https://u:p@ss@host" gives "https://u:***@host"), and, when
// no '@' ends the authority, a password holding an unescaped '/', '?' or
// '#' is taken to run to the last '@' of the segment where an '@' follows
// ("http://u:pa/ss@host/x" gives "http://u:***@host/x"). Digits after the
// ':' are a port instead unless that '@' is in the very next segment
// ("http://host:8080/users/@me" is returned as is).
std::string Redact(std::string_view text);

// text without the user information Parse reads in it, and its '@'. Text
// that does not parse is returned as Redact returns it, so no password it
// may hold is shown.
std::string WithoutUserInfo(std::string_view text);

// The query of text, a URL or a relative reference ("/r?page=2"): what
// follows its first '?' up to the '#' of a fragment; empty when it has
// none. A '?' inside the fragment begins no query.
std::string_view Query(std::string_view text);

// text with its query replaced by query (an empty one leaves no '?'), the
// rest as written.
std::string WithQuery(std::string_view text, std::string_view query);

// text without the query fields ("name=value" or "name") whose names, as
// written, are among names, and without empty fields; text itself when
// names is empty.
std::string WithoutQueryFields(std::string_view text, const std::vector<std::string>& names);

}  // namespace korvel::url
