// Every parameter and body from the document to the wire: header and
// cookie parameters, styles, DELETE bodies, required bodies with nothing
// given, text and binary bodies, and body properties a parameter shadows.
#include <gtest/gtest.h>

#include "facade_fixture.h"
#include "http/curl_client.h"
#include "specloader/parse.h"
#include "test_util/fake_upstream.h"

namespace korvel::metatools {
namespace {

using korvel::testing::FakeUpstream;
using testing::FakeSink;
using testing::JSON;

// The path-level parameter is a JSON Pointer in which ~1 stands for "/", so it resolves to the
// first parameter of GET /things, the integer path parameter id, which getThing and deleteThing
// then share. setPrefs has a query parameter and a body property both named q. upload declares a
// binary media type with no schema.
constexpr const char* kDoc = R"({
  "paths": {
    "/things/{id}": {
      "parameters": [{"$ref": "#/paths/~1things/get/parameters/0"}],
      "get": {"operationId": "getThing", "parameters": [
        {"name": "X-Request-Id", "in": "header", "required": true, "schema": {"type": "string"}},
        {"name": "session", "in": "cookie", "schema": {"type": "string"}},
        {"name": "filter", "in": "query", "style": "deepObject", "explode": true,
         "schema": {"type": "object"}}]},
      "delete": {"operationId": "deleteThing", "requestBody": {"content": {"application/json": {
        "schema": {"type": "object", "properties": {"reason": {"type": "string"}}}}}}}},
    "/things": {"get": {"operationId": "listThings", "parameters": [
        {"name": "id", "in": "path", "required": true, "schema": {"type": "integer"}},
        {"name": "tags", "in": "query", "style": "pipeDelimited", "explode": false,
         "schema": {"type": "array", "items": {"type": "string"}}}]}},
    "/prefs": {"put": {"operationId": "setPrefs", "parameters": [
        {"name": "q", "in": "query", "schema": {"type": "string"}}],
      "requestBody": {"required": true, "content": {"application/json": {"schema": {
        "type": "object", "properties": {"q": {"type": "integer"}, "mode": {"type": "string"}}}}}}}},
    "/render": {"post": {"operationId": "render", "requestBody": {"content": {
        "text/x-markdown": {"schema": {"type": "string"}}}}}},
    "/assets": {"post": {"operationId": "upload", "requestBody": {"required": true, "content": {
        "application/zip": {}}}}}
  }
})";

// Each test gets a fresh upstream, so its request count starts from nothing.
class ParametersWireTest : public ::testing::Test {
 protected:
  ParametersWireTest() : facade_(testing::WireFacade(up_.url(), kDoc, sink_)) {
    // Every method answers "ok" on each path a case calls, so a request sent with the wrong method
    // still succeeds and is caught by the method check.
    for (const char* method : {"GET", "PUT", "POST", "DELETE"}) {
      for (const char* path : {"/things/7", "/prefs", "/render", "/assets"}) {
        up_.Handle(method, path, [](const httplib::Request&, httplib::Response& res) {
          res.set_content("ok", "text/plain");
        });
      }
    }
  }

  // Wraps name and args in a callOperation request; args is spliced in as raw JSON text.
  mcp::ToolResult Call(const std::string& name, const std::string& args) {
    mcp::CallRequest req{"callOperation",
                         JSON(R"({"name":")" + name + R"(","arguments":)" + args + "}")};
    for (const auto& t : facade_->Tools()) {
      if (t.tool.name == "callOperation") return *t.handler(Context::Background(), req);
    }
    return mcp::ToolResult::Error("no callOperation");
  }

  FakeUpstream up_;
  FakeSink sink_;
  std::shared_ptr<Facade> facade_;
};

// In the first case, the deepObject keys go out sorted, a before b, with the brackets unescaped.
// In the shadowing case, body_q is sent in the body as q while the parameter q takes the query.
TEST_F(ParametersWireTest, EachRequestGoesOutAsDeclared) {
  struct Case {
    const char* name;
    const char* op;
    const char* args;
    const char* method;
    const char* target;
    const char* body;
    std::vector<std::pair<const char*, const char*>> headers;
  } cases[] = {
      {"header, cookie and deepObject parameters; a path parameter by reference",
       "getThing",
       R"({"id":7,"X-Request-Id":"r-1","session":"s-1","filter":{"b":2,"a":"x"}})",
       "GET",
       "/things/7?filter[a]=x&filter[b]=2",
       "",
       {{"X-Request-Id", "r-1"}, {"Cookie", "session=s-1"}}},
      {"a DELETE sends its declared body",
       "deleteThing",
       R"({"id":7,"reason":"dup"})",
       "DELETE",
       "/things/7",
       R"({"reason":"dup"})",
       {{"Content-Type", "application/json"}}},
      {"a required body with no field given goes empty",
       "setPrefs",
       R"({"q":"a"})",
       "PUT",
       "/prefs?q=a",
       "{}",
       {}},
      {"a body property a parameter shadows goes under its own name",
       "setPrefs",
       R"({"q":"a","body_q":3,"mode":"m"})",
       "PUT",
       "/prefs?q=a",
       R"({"mode":"m","q":3})",
       {}},
      {"a text body as it is, under its declared type",
       "render",
       R"({"body":"# Hi\n"})",
       "POST",
       "/render",
       "# Hi\n",
       {{"Content-Type", "text/x-markdown"}}},
      {"a binary body as the bytes of its base64",
       "upload",
       R"({"body":"UEsDBA=="})",
       "POST",
       "/assets",
       "PK\x03\x04",
       {{"Content-Type", "application/zip"}}},
  };
  // Each case must add exactly one request, so the last recorded request is the one this case
  // sent.
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mcp::ToolResult r = Call(c.op, c.args);
    // An error result stops the test here, since the request checks would be meaningless.
    ASSERT_FALSE(r.is_error) << r.text;
    auto reqs = up_.requests();
    ASSERT_EQ(reqs.size(), ++sent);
    const auto& req = reqs.back();
    EXPECT_EQ(req.method, c.method);
    EXPECT_EQ(req.target, c.target);
    EXPECT_EQ(req.body, c.body);
    // Only the listed headers are checked; others may be present.
    for (const auto& [name, value] : c.headers) {
      auto it = req.headers.find(name);
      ASSERT_NE(it, req.headers.end()) << name;
      EXPECT_EQ(it->second, value) << name;
    }
  }
}

// A header value with CR LF would add a second header line, a list inside a deepObject has no
// bracket form, and the body text is not base64; each is refused.
TEST_F(ParametersWireTest, WhatCannotBeSentAsDeclaredIsRefusedAndNothingGoes) {
  struct Case {
    const char* op;
    const char* args;
    const char* error;
  } cases[] = {
      {"getThing", R"({"id":7,"X-Request-Id":"a\r\nX-Admin: 1"})",
       "parameter \"X-Request-Id\": a header or cookie value cannot hold a line break or a "
       "control character"},
      {"getThing", R"({"id":7,"X-Request-Id":"r","filter":{"a":[1]}})",
       "parameter \"filter\": a list or object inside a list or object cannot be sent in style "
       "deepObject"},
      {"upload", R"({"body":"not base64!"})", "encode args: argument \"body\": the body's bytes"},
  };
  for (const Case& c : cases) {
    mcp::ToolResult r = Call(c.op, c.args);
    EXPECT_TRUE(r.is_error) << c.args;
    // Each error text need only contain the expected phrase.
    EXPECT_NE(r.text.find(c.error), std::string::npos) << r.text;
  }
  // No case sent anything, so each refusal comes before the request is made.
  EXPECT_TRUE(up_.requests().empty());
}

}  // namespace
}  // namespace korvel::metatools
