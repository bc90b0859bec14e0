// Form bodies as text: bracket nesting, escaping, the encoding styles, and
// multipart parts.
#include "dispatcher/form_body.h"

#include <gtest/gtest.h>

#include "dispatcher/dispatch_helpers.h"

namespace korvel::dispatcher {
namespace {

using testing::Args;

// Collects pointers to the members of args, sorted by key, so the encoding follows name order
// whatever order the object holds. The pointers point into args, which must outlive the result.
BodyFields Fields(const boost::json::object& args) {
  BodyFields out;
  for (const auto& m : args) out.push_back(&m);
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
  return out;
}

// Form bodies escape a space as %20, not '+'. A null becomes an empty value ("n=") and 1e6 becomes
// 1000000. Arguments with no encoding entry are written with bracket paths such as
// items[0][price].
TEST(FormBodyTest, EncodeForm) {
  using E = specloader::FieldEncoding;
  struct Case {
    const char* name;
    const char* args;
    // Per-field style and explode. With style form, explode unset acts like true: an object's
    // members become their own pairs (x=1). A style of "" with explode false acts as form.
    FieldEncodings encoding;
    // Unexploded lists join with commas, and a comma inside a value becomes %2C. The space, pipe
    // and tab delimiters come out as %20, %7C and %09. deepObject and lists nested in lists keep
    // bracket paths.
    const char* want;
  } cases[] = {
      {"scalars, escaped",
       R"({"b":"x y&z=1/ü","a":2.5,"t":true,"n":null,"big":1e6})",
       {},
       "a=2.5&b=x%20y%26z%3D1%2F%C3%BC&big=1000000&n=&t=true"},
      {"nested in brackets",
       R"({"items":[{"price":"p_1","qty":2}],"metadata":{"k y":"v"}})",
       {},
       "items[0][price]=p_1&items[0][qty]=2&metadata[k%20y]=v"},
      {"form without explode",
       R"({"tags":["a","b,c"],"o":{"x":1,"y":2}})",
       {{"tags", E{"form", false}}, {"o", E{"form", false}}},
       "o=x,1,y,2&tags=a,b%2Cc"},
      {"form with explode",
       R"({"tags":["a","b"],"o":{"x":1}})",
       {{"tags", E{"form", true}}, {"o", E{"form", std::nullopt}}},
       "x=1&tags=a&tags=b"},
      {"explode false without style is form",
       R"({"tags":["a","b"]})",
       {{"tags", E{"", false}}},
       "tags=a,b"},
      {"space, pipe and tab delimited",
       R"({"s":["a","b"],"p":["c","d"],"t":["e","f"]})",
       {{"s", E{"spaceDelimited", false}},
        {"p", E{"pipeDelimited", false}},
        {"t", E{"tabDelimited", false}}},
       "p=c%7Cd&s=a%20b&t=e%09f"},
      {"deepObject and nested lists keep brackets",
       R"({"d":{"x":1},"l":[[1]]})",
       {{"d", E{"deepObject", true}}, {"l", E{"form", false}}},
       "d[x]=1&l[0][0]=1"},
  };
  for (const Case& c : cases) {
    boost::json::object args = Args(c.args);
    // The returned vector points into args, which lives to the end of this iteration.
    EXPECT_EQ(EncodeForm(Fields(args), c.encoding), c.want) << c.name;
  }
}

// "file", "scans" and "pic" are file fields: their parts carry a filename equal to the field name.
// "pic" is given image/png; the others default to application/octet-stream.
TEST(FormBodyTest, MultipartHasOnePartPerElementAndAFreshBoundary) {
  boost::json::object args =
      Args(R"({"file":"line1\r\nline2","meta":{"a":1},"q\"x":7,"scans":["s1","s2"],"ids":[1,2],)"
           R"("pic":"P"})");
  MultipartBody m = EncodeMultipart(Fields(args), {"file", "scans", "pic"},
                                    {{"pic", {.content_type = "image/png"}}});
  // The boundary is read back from the content type, since a new one is chosen per call.
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_TRUE(m.content_type.starts_with(prefix)) << m.content_type;
  std::string b = m.content_type.substr(prefix.size());
  auto file = [](const std::string& name) {
    return "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  };
  auto field = [](const std::string& name) {
    return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
  };
  // Parts follow key order. Each list element gets its own part (ids and scans twice). The object
  // meta is sent as JSON with application/json. The quote in q"x is written %22, CRLF inside a
  // value is kept as is, and the body ends with --boundary--.
  EXPECT_EQ(m.body, "--" + b + "\r\n" + file("file") + "line1\r\nline2\r\n--" + b + "\r\n" +
                        field("ids") + "1\r\n--" + b + "\r\n" + field("ids") + "2\r\n--" + b +
                        "\r\nContent-Disposition: form-data; name=\"meta\"\r\nContent-Type: "
                        "application/json\r\n\r\n{\"a\":1}\r\n--" +
                        b +
                        "\r\nContent-Disposition: form-data; name=\"pic\"; filename=\"pic\"\r\n"
                        "Content-Type: image/png\r\n\r\nP\r\n--" +
                        b + "\r\nContent-Disposition: form-data; name=\"q%22x\"\r\n\r\n7\r\n--" +
                        b + "\r\n" + file("scans") + "s1\r\n--" + b + "\r\n" + file("scans") +
                        "s2\r\n--" + b + "--\r\n");
  // A second encoding of the same fields gets a different boundary.
  EXPECT_NE(EncodeMultipart(Fields(args)).content_type, m.content_type);
}

}  // namespace
}  // namespace korvel::dispatcher
