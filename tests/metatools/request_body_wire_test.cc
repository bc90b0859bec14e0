// Request bodies from the document to the wire: an operation's declared
// media type decides what the upstream receives.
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

// charge declares both a form body and a multipart body and is expected to go out as a form, with
// tags encoded form style and unexploded. patchPet's body is a $ref to a shared merge-patch body.
// putIds, rawForm and listForm have whole bodies that are an array, a string and an array.
constexpr const char* kDoc = R"({
  "paths": {
    "/charges": {"post": {"operationId": "charge", "requestBody": {"content": {
      "application/x-www-form-urlencoded": {
        "schema": {"type": "object", "properties": {"amount": {"type": "integer"},
          "metadata": {"type": "object"}, "items": {"type": "array"},
          "tags": {"type": "array", "items": {"type": "string"}}}},
        "encoding": {"tags": {"style": "form", "explode": false}}},
      "multipart/form-data": {"schema": {"type": "object"}}}}}},
    "/files": {"post": {"operationId": "upload", "requestBody": {"content": {
      "multipart/form-data": {"schema": {"type": "object", "properties": {
        "file": {"type": "string", "format": "binary"}, "purpose": {"type": "string"}}}}}}}},
    "/pets/{id}": {"patch": {"operationId": "patchPet",
      "parameters": [{"name": "id", "in": "path", "schema": {"type": "string"}}],
      "requestBody": {"$ref": "#/components/requestBodies/PetPatch"}}},
    "/ids": {"put": {"operationId": "putIds", "requestBody": {"content": {
      "application/json": {"schema": {"type": "array", "items": {"type": "integer"}}}}}}},
    "/raw": {"post": {"operationId": "rawForm", "requestBody": {"content": {
      "application/x-www-form-urlencoded": {"schema": {"type": "string"}}}}}},
    "/list": {"post": {"operationId": "listForm", "requestBody": {"content": {
      "application/x-www-form-urlencoded": {"schema": {"type": "array"}}}}}}
  },
  "components": {"requestBodies": {"PetPatch": {"content": {"application/merge-patch+json": {
    "schema": {"type": "object", "properties": {"name": {"type": "string"}}}}}}}}
})";

class RequestBodyWireTest : public ::testing::Test {
 protected:
  RequestBodyWireTest() : facade_(testing::WireFacade(up_.url(), kDoc, sink_)) {}

  // Calls the operation through callOperation, expecting success.
  void Call(const std::string& name, const std::string& args) {
    // Only callOperation is invoked; an ASSERT failure returns from this helper alone, not from
    // the test.
    mcp::CallRequest req{"callOperation",
                         JSON(R"({"name":")" + name + R"(","arguments":)" + args + "}")};
    for (const auto& t : facade_->Tools()) {
      if (t.tool.name != "callOperation") continue;
      auto r = t.handler(Context::Background(), req);
      ASSERT_TRUE(r.has_value());
      EXPECT_FALSE(r->is_error) << r->text;
    }
  }

  // Calls the operation at an upstream route that answers 200.
  void CallOp(const std::string& name, const std::string& method, const std::string& path,
              const std::string& args) {
    // The route is registered before the call, so the request finds a handler that answers 200.
    up_.Handle(method, path, [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
    Call(name, args);
  }

  FakeUpstream up_;
  FakeSink sink_;
  std::shared_ptr<Facade> facade_;
};

TEST_F(RequestBodyWireTest, EachBodyArrivesInItsDeclaredFormat) {
  // Form fields go out sorted by name. Nested objects and arrays use bracket keys such as
  // items[0][price], the key "order id" and the value "a&b" are percent-escaped, and tags joins
  // its items with commas.
  CallOp("charge", "POST", "/charges",
         R"({"amount":500,"metadata":{"order id":"a&b"},"items":[{"price":"p_1","qty":2}],
             "tags":["x","y"]})");
  // id fills the path, so only name reaches the body.
  CallOp("patchPet", "PATCH", "/pets/7", R"({"id":"7","name":"Rex"})");
  // A body that is not an object is passed whole under "body".
  CallOp("putIds", "PUT", "/ids", R"({"body":[3,1,2]})");
  // A string form body goes out untouched: its %20 is not escaped again.
  CallOp("rawForm", "POST", "/raw", R"({"body":"a=1&b=%20"})");
  auto reqs = up_.requests();
  ASSERT_EQ(reqs.size(), 4u);
  struct Want {
    const char* body;
    const char* content_type;
  } want[] = {
      {"amount=500&items[0][price]=p_1&items[0][qty]=2&metadata[order%20id]=a%26b&tags=x,y",
       "application/x-www-form-urlencoded"},
      {R"({"name":"Rex"})", "application/merge-patch+json"},  // exactly as declared
      {"[3,1,2]", "application/json"},
      {"a=1&b=%20", "application/x-www-form-urlencoded"},
  };
  // The recorded requests come in call order, matching want index by index.
  for (size_t i = 0; i < reqs.size(); ++i) {
    SCOPED_TRACE(reqs[i].target);
    EXPECT_EQ(reqs[i].body, want[i].body);
    EXPECT_EQ(reqs[i].headers.find("Content-Type")->second, want[i].content_type);
  }
}

// A form body is never sent as JSON: a whole-body argument that cannot be
// form fields is refused before anything is sent.
TEST_F(RequestBodyWireTest, AWholeFormBodyThatIsNoFieldsIsRefused) {
  // listForm's body is an array, which has no form fields.
  mcp::CallRequest req{"callOperation", JSON(R"({"name":"listForm","arguments":{"body":[1,2]}})")};
  for (const auto& t : facade_->Tools()) {
    if (t.tool.name != "callOperation") continue;
    auto r = t.handler(Context::Background(), req);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->is_error);
    EXPECT_NE(r->text.find("a form body is an object of fields"), std::string::npos) << r->text;
  }
  // The refusal happened before any request was sent.
  EXPECT_TRUE(up_.requests().empty());
}

TEST_F(RequestBodyWireTest, MultipartPartsArriveAsSent) {
  std::map<std::string, std::string> parts;
  up_.Handle("POST", "/files", [&](const httplib::Request& req, httplib::Response& res) {
    // Each part is recorded as filename|content, with an empty filename when the part has none.
    for (const auto& [name, part] : req.files) parts[name] = part.filename + "|" + part.content;
    res.set_content("ok", "text/plain");
  });
  // The file argument's text becomes the part's content under the filename "file", with its CR LF
  // kept; it is not opened as a path.
  Call("upload", R"({"file":"/etc/hostname\r\nbytes","purpose":"fine-tune"})");
  EXPECT_EQ(parts, (std::map<std::string, std::string>{{"file", "file|/etc/hostname\r\nbytes"},
                                                       {"purpose", "|fine-tune"}}));
  ASSERT_EQ(up_.requests().size(), 1u);
  // A multipart body names its boundary in the Content-Type.
  EXPECT_TRUE(up_.requests()[0]
                  .headers.find("Content-Type")
                  ->second.starts_with("multipart/form-data; boundary="));
}

}  // namespace
}  // namespace korvel::metatools
