// URLs read as libcurl reads them, and shown without their passwords.
#include "util/url.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>

namespace korvel::url {
namespace {

// The parts of text as "scheme|user info@|host|port|path|query|fragment";
// "refused" when it does not parse.
std::string Parts(std::string_view text) {
  auto u = Parse(text);
  if (!u) return "refused";
  std::string user_info;
  if (u->has_user_info) {
    user_info = u->user + (u->password.empty() ? "" : ":" + u->password) + "@";
  }
  return u->scheme + "|" + user_info + "|" + u->host + "|" + u->port + "|" + u->path + "|" +
         u->query + "|" + u->fragment;
}

struct ParseCase {
  const char* text;
  const char* want;
};

const ParseCase kParseCases[] = {
    {"HTTP://u:p@Example.org:0080/a?b#c", "http|u:p@|Example.org|0080|/a|b|c"},
    {"http://h", "http||h||||"},
    // Percent-encoded bytes stay as written.
    {"http://u:p%40ss@host/x", "http|u:p%40ss@|host||/x||"},
    {"http://u:p%2Fss@host", "http|u:p%2Fss@|host||||"},
    {"http://us%3Aer:pw@host", "http|us%3Aer:pw@|host||||"},
    // The authority ends at the first '/', '?' or '#', wherever an '@' is.
    {"http://u:pa/ss@host/x", "refused"},  // host "u", port "pa"
    {"http://u:pa?ss@host", "refused"},
    {"http://alice:2024/S3CRET@host/x", "http||alice|2024|/S3CRET@host/x||"},
    {"http://host/a@b:c", "http||host||/a@b:c||"},
    {"http://h?x@y", "http||h|||x@y|"},
    {"http://h#x@y?z", "http||h||||x@y?z"},
    // One '@' ends the user information; a second leaves an '@' in the host.
    {"https://u:p@ss@host", "refused"},
    {"http://h:1@evil.example/x", "http|h:1@|evil.example||/x||"},
    {"http://u:p:q@h/", "http|u:p:q@|h||/||"},
    {"http://:pw@h", "http|:pw@|h||||"},
    {"http://@h", "http|@|h||||"},
    {"http://h\\x@evil/", "http|h\\x@|evil||/||"},  // a backslash ends nothing
    // IPv6 hosts keep their brackets; a ':' inside them is no port.
    {"http://[::1]:8080/x", "http||[::1]|8080|/x||"},
    {"http://u:pw@[::1]/x", "http|u:pw@|[::1]||/x||"},
    {"http://[::ffff:1.2.3.4]/", "http||[::ffff:1.2.3.4]||/||"},
    {"http://[::1", "refused"},
    {"http://[zz]/", "refused"},
    {"http://[::1]x/", "refused"},
    // Ports.
    {"http://h:/x", "http||h||/x||"},
    {"http://h:1:2/x", "refused"},
    {"http://h:65536", "refused"},
    {"http://h:+80/", "refused"},
    // No scheme, no host, or a byte no URL holds.
    {"no scheme/x", "refused"},
    {"u:p@host/x", "refused"},
    {"://h", "refused"},
    {"http://", "refused"},
    {"http://u:p@/x", "refused"},
    {"http://a b/", "refused"},
    {"http://u:p w@h", "refused"},
    {"http://h/a b", "refused"},
    {"http://ho!st/", "refused"},
};

TEST(UrlParseTest, SplitsAsLibcurlDoes) {
  for (const ParseCase& c : kParseCases) EXPECT_EQ(Parts(c.text), c.want) << c.text;
}

// A part of a URL as libcurl reads it; empty when it has none.
std::string CurlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* p = nullptr;
  if (curl_url_get(u, part, &p, flags) != CURLUE_OK || p == nullptr) return "";
  std::string s(p);
  curl_free(p);
  return s;
}

// Every case that Parse accepts goes where libcurl sends it, as the same
// user; what Parse refuses, libcurl refuses too.
TEST(UrlParseTest, AgreesWithLibcurl) {
  for (const ParseCase& c : kParseCases) {
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
    bool accepted = curl_url_set(u.get(), CURLUPART_URL, c.text,
                                 CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) == CURLUE_OK;
    auto parsed = Parse(c.text);
    ASSERT_EQ(parsed.has_value(), accepted) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->origin(),
              (Origin{CurlPart(u.get(), CURLUPART_SCHEME), CurlPart(u.get(), CURLUPART_HOST),
                      CurlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)}))
        << c.text;
    EXPECT_EQ(parsed->user, CurlPart(u.get(), CURLUPART_USER)) << c.text;
    EXPECT_EQ(parsed->password, CurlPart(u.get(), CURLUPART_PASSWORD)) << c.text;
    EXPECT_EQ(parsed->query, CurlPart(u.get(), CURLUPART_QUERY)) << c.text;
  }
}

TEST(UrlOriginTest, PortsDefaultAndSpellingsOfAHostDiffer) {
  EXPECT_EQ(Parse("HTTPS://h:0443/x")->origin(), (Origin{"https", "h", "443"}));
  EXPECT_EQ(Parse("odd://h/x")->origin(), (Origin{"odd", "h", ""}));
  EXPECT_TRUE(SameOrigin("http://h", "http://u:p@h:80/x?y"));
  EXPECT_FALSE(SameOrigin("http://h:1", "http://h:1@evil.example/x"));
  EXPECT_FALSE(SameOrigin("http://h", "https://h"));
  EXPECT_FALSE(SameOrigin("http://Example.org", "http://example.org"));
  EXPECT_FALSE(SameOrigin("http://h", "no scheme"));
}

TEST(UrlTest, IsHttpTakesTheSchemeInAnyCase) {
  EXPECT_TRUE(IsHttp("http://h"));
  EXPECT_TRUE(IsHttp("HTTPS://h/x"));
  EXPECT_FALSE(IsHttp("http:/h"));
  EXPECT_FALSE(IsHttp("httpx://h"));
  EXPECT_FALSE(IsHttp("ftp://h"));
  EXPECT_FALSE(IsHttp("/etc/api.json"));
}

TEST(UrlRedactTest, HidesThePasswordOnly) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"http://user:secret@host:8/x", "http://user:***@host:8/x"},
      {"http://u:p%40ss@host", "http://u:***@host"},
      {"http://u:pw@[::1]:8080/x", "http://u:***@[::1]:8080/x"},
      {"user:pw@host:8080/x", "user:***@host:8080/x"},  // no scheme
      {"u:pw@host/?next=http://x", "u:***@host/?next=http://x"},
      // Nothing to hide.
      {"http://user@host", "http://user@host"},
      {"http://host/a@b:c", "http://host/a@b:c"},
      {"http://host:8080", "http://host:8080"},
      {"http://host:8080/users/@me", "http://host:8080/users/@me"},
      {"http://host:8080/users/a@b.com", "http://host:8080/users/a@b.com"},
      {"http://[::1]/users/@me", "http://[::1]/users/@me"},
      {"host:8080/x", "host:8080/x"},
      {"   ", "   "},
      // A password holding an unescaped '@', '/', '?' or '#' is hidden whole.
      {"https://u:p@ss@host", "https://u:***@host"},
      {"http://u:pa/ss@host/x", "http://u:***@host/x"},
      {"http://u:pa/ss@host/users/@me", "http://u:***@host/users/@me"},
      {"http://u:p/a@b@host/x", "http://u:***@host/x"},
      {"http://u:p?w#d@host", "http://u:***@host"},
      {"http://alice:2024/S3CRET@host/x", "http://alice:***@host/x"},
      {"http://alice:2024?S3CRET@host", "http://alice:***@host"},
  };
  for (const auto& c : cases) EXPECT_EQ(Redact(c.text), c.want) << c.text;
}

TEST(UrlTest, WithoutUserInfoKeepsTheRestAsWritten) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"HTTP://u:p@H:8/x?y#z", "HTTP://H:8/x?y#z"},
      {"http://@h/x", "http://h/x"},
      {"http://h:1@evil.example/x", "http://evil.example/x"},
      {"http://h/users/@me", "http://h/users/@me"},
      {"http://u:pa/ss@host/x", "http://u:***@host/x"},  // unparsed: redacted
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutUserInfo(c.text), c.want) << c.text;
}

TEST(UrlQueryTest, ReadsAndEditsTheQueryBeforeAnyFragment) {
  struct Case {
    const char* text;
    const char* query;
    const char* without_key;  // the fields named "key" dropped
  } cases[] = {
      {"http://h/x?a=1&key=s&b#f?key=t", "a=1&key=s&b", "http://h/x?a=1&b#f?key=t"},
      {"/r?key=s", "key=s", "/r"},
      {"?a&&key&b=", "a&&key&b=", "?a&b="},
      {"http://h/x#f?key=s", "", "http://h/x#f?key=s"},
      {"http://h/x?", "", "http://h/x"},
      {"http://h/x", "", "http://h/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Query(c.text), c.query) << c.text;
    EXPECT_EQ(WithoutQueryFields(c.text, {"key"}), c.without_key) << c.text;
  }
  EXPECT_EQ(WithoutQueryFields("/r?a&&b", {}), "/r?a&&b");
  EXPECT_EQ(WithQuery("http://h/x?a#f", "b=2"), "http://h/x?b=2#f");
  EXPECT_EQ(WithQuery("http://h/x#f", "b=2"), "http://h/x?b=2#f");
}

// Redact hides exactly the password that Parse reads, and WithoutUserInfo
// drops it.
TEST(UrlTest, ShownTextsAgreeWithParse) {
  for (const ParseCase& c : kParseCases) {
    auto u = Parse(c.text);
    if (!u || u->password.empty()) continue;
    std::string text = c.text;
    std::string secret = ":" + u->password + "@";
    std::string want = text.replace(text.find(secret), secret.size(), ":***@");
    EXPECT_EQ(Redact(c.text), want) << c.text;
    EXPECT_EQ(WithoutUserInfo(c.text).find(secret), std::string::npos) << c.text;
  }
}

}  // namespace
}  // namespace korvel::url
