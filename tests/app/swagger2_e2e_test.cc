// The binary against an API described by a Swagger 2.0 document: calls go to
// its host and base path (by the description's own scheme, as it names
// none), form parameters arrive form-encoded (multipart when the operation
// consumes it) and a body parameter arrives as JSON.
#include "app/e2e_helpers.h"
#include "test_util/fake_upstream.h"

namespace korvel::testing {
namespace {

std::string Document(int port) {
  // The host carries the fake upstream's port and no scheme, so calls must take the scheme of the
  // URL the description was read from. petId is declared at the path level and shared by post and
  // put.
  return R"({"swagger":"2.0","host":"127.0.0.1:)" + std::to_string(port) +
         R"(","basePath":"/v1","paths":{"/pets/{petId}":{
    "parameters":[{"name":"petId","in":"path","required":true,"type":"integer"}],
    "post":{"operationId":"updatePetWithForm","consumes":["application/x-www-form-urlencoded"],
      "parameters":[{"name":"name","in":"formData","type":"string"},
                    {"name":"ids","in":"formData","type":"array","items":{"type":"integer"}}]},
    "put":{"operationId":"updatePet","parameters":[
      {"name":"pet","in":"body","required":true,"schema":{"$ref":"#/definitions/Pet"}}]}},
  "/pets/{petId}/photo":{"post":{"operationId":"uploadPhoto","consumes":["multipart/form-data"],
    "parameters":[{"name":"petId","in":"path","required":true,"type":"integer"},
                  {"name":"file","in":"formData","required":true,"type":"file"}]}}},
  "definitions":{"Pet":{"type":"object","properties":{"name":{"type":"string"},
    "age":{"type":"integer"}}}}})";
}

std::string Header(const FakeUpstream::Recorded& r, const std::string& name) {
  auto it = r.headers.find(name);
  // "(none)" makes a missing header show up readably in a failed comparison.
  return it == r.headers.end() ? "(none)" : it->second;
}

TEST(Swagger2E2E, FormAndBodyParametersArriveInTheirFormats) {
  std::string photo;  // declared before the upstream so that it outlives its handlers
  FakeUpstream api;
  api.SetDocument(Document(api.port()));
  for (auto [method, path] : {std::pair{"POST", "/v1/pets/7"}, std::pair{"PUT", "/v1/pets/7"},
                              std::pair{"POST", "/v1/pets/7/photo"}}) {
    api.Handle(method, path, [&photo](const httplib::Request& req, httplib::Response& res) {
      // Only the multipart call sends file parts. The other two handlers leave photo unchanged.
      for (const auto& [name, part] : req.files) {
        photo += name + "|" + part.filename + "|" + part.content_type + "|" + part.content;
      }
      res.set_content("ok", "text/plain");
    });
  }
  Subprocess::Options opts;
  // Without KORVEL_API_URL the base address must come from the description alone.
  opts.unset_env = {"KORVEL_API_URL"};
  opts.env["KORVEL_SPEC_URL"] = api.url() + "/openapi.json";
  auto p = Subprocess::Start(KORVEL_MCP_BINARY, opts);
  ASSERT_TRUE(p);
  // Three tools are loaded: the form post, the put and the photo upload.
  ASSERT_TRUE(p->WaitForStderr("loaded 3 tools\n")) << p->Stderr();
  Initialize(*p);
  EXPECT_EQ(
      CallTool(
          *p, 1, "callOperation",
          R"({"name":"updatePetWithForm","arguments":{"petId":7,"name":"Rex & co","ids":[1,2]}})"),
      "ok");
  EXPECT_EQ(CallTool(*p, 2, "callOperation",
                     R"({"name":"updatePet","arguments":{"petId":7,"name":"Rex","age":3}})"),
            "ok");
  EXPECT_EQ(CallTool(*p, 3, "callOperation",
                     R"({"name":"uploadPhoto","arguments":{"petId":7,"file":"PNG..."}})"),
            "ok");

  auto calls = api.requests();
  ASSERT_EQ(calls.size(), 4u);  // the description, then the three calls
  EXPECT_EQ(calls[1].target, "/v1/pets/7");
  EXPECT_EQ(Header(calls[1], "Content-Type"), "application/x-www-form-urlencoded");
  // Fields come out in alphabetical order, the array is joined with commas, and the space and '&'
  // are percent-encoded.
  EXPECT_EQ(calls[1].body, "ids=1,2&name=Rex%20%26%20co");
  EXPECT_EQ(calls[2].method, "PUT");
  EXPECT_EQ(Header(calls[2], "Content-Type"), "application/json");
  // The loose arguments name and age form the JSON body, with keys in alphabetical order. petId
  // goes into the path instead.
  EXPECT_EQ(calls[2].body, R"({"age":3,"name":"Rex"})");
  EXPECT_TRUE(Header(calls[3], "Content-Type").starts_with("multipart/form-data; boundary="));
  // The part is named after the parameter, uses it as the file name and is sent as octet-stream
  // with the string argument as its content.
  EXPECT_EQ(photo, "file|file|application/octet-stream|PNG...");
  p->CloseStdin();
  EXPECT_EQ(p->Wait(), 0);
}

}  // namespace
}  // namespace korvel::testing
