// callOperation end to end through the real dispatcher over a fake HTTP
// client: coercion, the required check, and help that grows per failure.
#include "metatools/call_operation.h"

#include <gtest/gtest.h>

#include "facade_fixture.h"
#include "metatools/describe.h"
#include "specloader/parse.h"
#include "test_util/log_capture.h"

namespace korvel::metatools {
namespace {

using catalog::BuildOperationIndex;
using catalog::Operation;
using testing::FacadeTest;
using testing::FakeHttpClient;
using testing::JSON;
using testing::Spec;

// Shared by the createPet specs below, whose extra lists send id to the path and limit to the
// query, so in the requests these tests check, name and tags end up in the JSON body. Both id and
// name are required.
constexpr const char* kPetSchema =
    R"({"properties":{"id":{"type":"integer"},"limit":{"type":"integer"},)"
    R"("name":{"description":"the pet's name","type":"string"},"tags":{"items":{"type":"string"},)"
    R"("type":"array"}},"required":["id","name"],"type":"object"})";

// Every test in this fixture starts with createPet, which has required arguments, and ping, which
// has no schema at all, already published through the facade.
class CallTest : public FacadeTest {
 protected:
  // Update publishes a fresh index, so tests that call Update again replace both operations
  // instead of adding to them.
  CallTest() {
    facade_->Update({
        Spec("createPet", "POST", "/pets/{id}", {"pets"}, "Create a pet.", kPetSchema, {"id"},
             {"limit"}),
        Spec("ping", "GET", "/ping", {"misc"}),
    });
  }
  // Dereferences Find's result without a check, so call it only while createPet is in the current
  // index.
  const Operation& Pet() { return *facade_->operation_index()->Find("createPet"); }
  // The help text added to an operation's first failure, counted from the last reset. The
  // operation's real name goes in, even when it was called by an alias.
  std::string Hint(const std::string& name) {
    return "\n\nHint: call describeOperation(\"" + name +
           "\") to see the arguments, or describeOperation(\"" + name +
           "\", \"full\") for the full schema.";
  }
  // Every request from now on gets a 400 with code BAD, which the tool shows as "[BAD] bad input",
  // so an upstream failure counts like any other.
  void UpstreamFails() {
    client_->Respond([](const http::HttpRequest&) {
      return FakeHttpClient::ApiError(400, "400 Bad Request", "BAD", "bad input");
    });
  }
  void UpstreamSucceeds() { client_->Respond(nullptr); }
};

// Help grows with each failure of one operation: a hint, then the signature, then the full schema,
// which then stays. A success clears the count.
TEST_F(CallTest, HelpEscalatesAndResetsAfterSuccess) {
  client_->AllowAll();  // the operations called are answered "ok"
  const std::string missing = "missing required argument(s): id, name";
  const std::string sig = "\n\n--- arguments ---\n" + Signature(Pet());
  const std::string full = "\n\n--- full schema ---\n" + Full(Pet());
  // Pins the signature format: arguments in schema order, "(required)" marks, a description after
  // an em dash, and arrays shown as item type plus "[]".
  ASSERT_EQ(sig,
            "\n\n--- arguments ---\ncreatePet  (POST /pets/{id})\nCreate a pet.\nArguments:\n"
            "  id: integer (required)\n  limit: integer\n"
            "  name: string (required) \u2014 the pet's name\n  tags: string[]\n");

  // The fourth call gets the full schema again, so help stops growing at that level.
  for (const std::string& want :
       {missing + Hint("createPet"), missing + sig, missing + full, missing + full}) {
    // The padded name still resolves, so names are trimmed. With no arguments, both required names
    // are missing.
    mcp::ToolResult r = CallOp(" createPet ");
    EXPECT_EQ(r.text, want);
    EXPECT_TRUE(r.is_error);
  }
  EXPECT_TRUE(client_->requests().empty());  // missing arguments never reach the upstream

  // The string "7" passes because the required check only asks whether the member is present.
  mcp::ToolResult ok = CallOp("createPet", R"({"id":"7","name":"Rex"})");
  EXPECT_EQ(ok.text, "ok");
  EXPECT_FALSE(ok.is_error);

  UpstreamFails();
  // The count went back to zero at the success above, so this upstream failure gets the
  // first-level hint and not the full schema.
  mcp::ToolResult again = CallOp("createPet", R"({"id":7,"name":"Rex"})");
  EXPECT_EQ(again.text, "[BAD] bad input" + Hint("createPet"));
  EXPECT_TRUE(again.is_error);
}

// Failure counts are kept per operation. createPet's first failure gets a hint even after ping has
// failed, and ping's second failure gets its signature.
TEST_F(CallTest, CountsArePerOperation) {
  UpstreamFails();
  EXPECT_EQ(CallOp("ping").text, "[BAD] bad input" + Hint("ping"));
  EXPECT_EQ(CallOp("createPet").text, "missing required argument(s): id, name" + Hint("createPet"));
  EXPECT_TRUE(
      CallOp("ping").text.ends_with("--- arguments ---\nping  (GET /ping)\nArguments: none\n"));
  // Unknown names neither count nor reset.
  EXPECT_EQ(CallOp("Ping").text,
            "Unknown operation \"Ping\". Use searchOperations to find it. Did you mean: ping?");
  // Ping's third failure reaches the full schema, so the unknown "Ping" call did not reset ping's
  // count.
  EXPECT_TRUE(CallOp("ping").text.find("--- full schema ---") != std::string::npos);
  // This is createPet's second failure, so it gets the bare signature with no hint after it.
  EXPECT_EQ(CallOp("createPet").text,
            "missing required argument(s): id, name\n\n--- arguments ---\n" + Signature(Pet()));
}

// Coercion runs before the request is built: " 42 " becomes 42 in the path, "10" becomes limit=10,
// and the JSON text of tags becomes an array. The body keeps only the arguments that are not
// routed to the path or query.
TEST_F(CallTest, ArgumentsAreCoercedBeforeTheRequest) {
  client_->AllowAll();  // the operations called are answered "ok"
  mcp::ToolResult r =
      CallOp("createPet", R"({"id":" 42 ","limit":"10","name":"Rex","tags":"[\"a\",\"b\"]"})");
  EXPECT_FALSE(r.is_error) << r.text;
  auto requests = client_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].url, "http://upstream.test/api/pets/42?limit=10");
  EXPECT_EQ(requests[0].body, R"({"name":"Rex","tags":["a","b"]})");

  // A null argument counts as present for the required check.
  client_->Respond(nullptr);
  EXPECT_FALSE(CallOp("createPet", R"({"id":1,"name":null})").text.starts_with("missing"));
}

// A string that holds object JSON, an array, and null all count as no arguments. Coercion does not
// parse the arguments as a whole.
TEST_F(CallTest, ArgumentsThatAreNotAnObjectCountAsNone) {
  for (const char* args : {R"("{\"id\":1,\"name\":\"x\"}")", "[1]", "null"}) {
    mcp::ToolResult r = CallOp("createPet", args);
    EXPECT_TRUE(r.text.starts_with("missing required argument(s): id, name\n\n")) << args;
  }
  // The whole request's arguments not being an object is a missing name.
  mcp::ToolResult r = Call("callOperation", "[]");
  EXPECT_EQ(r.text,
            "callOperation/describeOperation need a \"name\". Use searchOperations to find one.");
  EXPECT_TRUE(r.is_error);
}

// The alias swaps the slash for an underscore. Calls by either name share one count: hint, then
// signature, then a success resets, then hint again. This Update replaces createPet and ping.
TEST_F(CallTest, AnAliasAndItsNameShareOneOperation) {
  client_->AllowAll();  // the operations called are answered "ok"
  facade_->Update({Spec("pets/create", "POST", "/pets/{id}", {}, "", kPetSchema, {"id"})});
  const std::string missing = "missing required argument(s): id, name";
  // Either name reaches the operation, counts its failures together and
  // gets help that names the operation.
  EXPECT_EQ(CallOp("pets_create").text, missing + Hint("pets/create"));
  EXPECT_TRUE(CallOp("pets/create")
                  .text.starts_with(missing + "\n\n--- arguments ---\n"
                                              "pets/create  (POST /pets/{id})\n"));
  EXPECT_EQ(CallOp(" pets_create ", R"({"id":3,"name":"Rex"})").text, "ok");
  // This spec declares no query parameters, so the URL has no query string.
  EXPECT_EQ(client_->requests().at(0).url, "http://upstream.test/api/pets/3");
  EXPECT_EQ(CallOp("pets/create").text, missing + Hint("pets/create"));
}

// A description that declares its path parameter on the path and on the
// operation, in OpenAPI 3.0 terms: the loaded schema names id once, and the
// nullable limit is an integer argument.
TEST_F(CallTest, LoadedSchemasNameEachRequiredArgumentOnce) {
  // The path-level and operation-level id parameters merge into one required id. The nullable
  // limit, whose type is given as a single string, still shows as a plain integer.
  client_->AllowAll();  // the operations called are answered "ok"
  auto specs = specloader::Parse(R"({"paths":{"/pets/{id}":{
      "parameters":[{"name":"id","in":"path","schema":{"type":"integer"}}],
      "get":{"operationId":"getPet","parameters":[
        {"name":"id","in":"path","required":true,"schema":{"type":"integer"}},
        {"name":"limit","in":"query","schema":{"type":"integer","nullable":true}}]}}}})");
  ASSERT_TRUE(specs);
  facade_->Update(*specs);
  EXPECT_EQ(CallOp("getPet").text, "missing required argument(s): id" + Hint("getPet"));
  EXPECT_EQ(Signature(*facade_->operation_index()->Find("getPet")),
            "getPet  (GET /pets/{id})\nArguments:\n  id: integer (required)\n  limit: integer\n");
  EXPECT_EQ(CallOp("getPet", R"({"id":"3","limit":" 7 "})").text, "ok");
  EXPECT_EQ(client_->requests().at(0).url, "http://upstream.test/api/pets/3?limit=7");
}

// MissingRequired walks the required list in order and keeps repeats. A member that is present
// with a null value, like c here, is not reported.
TEST(MissingRequiredTest, ReportsInSchemaOrderWithRepeats) {
  auto index = BuildOperationIndex(
      {Spec("op", "GET", "/", {}, "", R"({"properties":{},"required":["b","a","b","c"]})")});
  auto args = JSON(R"({"c":null})").as_object();
  EXPECT_EQ(MissingRequired(args, *index->Find("op")), (std::vector<std::string>{"b", "a", "b"}));
}

// Two operations of one name: each is found, described, called, loaded and
// listed from the start under a name of its own, and the clash is logged
// once however often the description is read.
TEST(DuplicateNamesTest, EachNameCallsItsOwnOperation) {
  // The captured log shows the clash message only once, even though Update runs twice with the
  // same specs.
  korvel::testing::LogCapture log;
  auto client = std::make_shared<FakeHttpClient>();
  // The suffixed name is pinned, so its direct tool is in the sink as soon as the tools are added,
  // before any loadToolset.
  auto facade =
      Facade::New(std::make_shared<dispatcher::Dispatcher>("http://upstream.test/api", client),
                  {.pinned = {"getAlpha_624cfe88"}});
  client->AllowAll();
  std::vector<specloader::ToolSpec> specs = {
      Spec("getAlpha", "GET", "/alpha/1", {"alpha"}, "Get alpha."),
      Spec("getAlpha", "GET", "/slip", {"alpha"}, "Slip.")};
  facade->Update(specs);
  facade->Update(specs);
  EXPECT_EQ(log.TakeMessages(),
            "spec: operations GET /alpha/1 and GET /slip are both named getAlpha; GET /slip is "
            "now getAlpha_624cfe88\n");
  testing::FakeSink sink;
  facade->Bind(&sink);
  sink.AddTools(facade->Tools());
  auto call = [&](const std::string& tool, std::string_view args) {
    return sink.Find(tool)->handler(Context::Background(), {tool, JSON(args)})->text;
  };

  EXPECT_EQ(call("callOperation", R"({"name":"getAlpha"})"), "ok");
  EXPECT_EQ(call("callOperation", R"({"name":"getAlpha_624cfe88"})"), "ok");
  EXPECT_EQ(call("searchOperations", R"({"category":"alpha"})"),
            "2 operation(s):\n  getAlpha \u2014 GET /alpha/1 \u2014 Get alpha.\n"
            "  getAlpha_624cfe88 \u2014 GET /slip \u2014 Slip.\n\nUse describeOperation(name) for "
            "arguments, callOperation(name, arguments) to run.");
  EXPECT_TRUE(call("describeOperation", R"({"name":"getAlpha_624cfe88"})")
                  .starts_with("getAlpha_624cfe88  (GET /slip)\n"));
  ASSERT_TRUE(sink.Find("getAlpha_624cfe88"));  // listed from the start
  // Loading getAlpha adds its direct tool. Each direct tool then calls its own path, as the URL
  // list shows.
  call("loadToolset", R"({"operations":["getAlpha"]})");
  EXPECT_EQ(call("getAlpha", "{}"), "ok");
  EXPECT_EQ(call("getAlpha_624cfe88", "{}"), "ok");
  std::vector<std::string> urls;
  for (const auto& r : client->requests()) urls.push_back(r.url);
  // The first two URLs come from the two callOperation calls and the last two from the direct
  // tools, in call order.
  EXPECT_EQ(urls, (std::vector<std::string>{
                      "http://upstream.test/api/alpha/1", "http://upstream.test/api/slip",
                      "http://upstream.test/api/alpha/1", "http://upstream.test/api/slip"}));
}

// With nothing published, the unknown-name message has no "Did you mean" suggestion.
TEST(CallEmptyIndexTest, EveryNameIsUnknown) {
  auto client = std::make_shared<FakeHttpClient>();
  auto facade = Facade::New(std::make_shared<dispatcher::Dispatcher>("http://x", client));
  for (const auto& tool : facade->Tools()) {
    if (tool.tool.name != "callOperation") continue;
    auto r = tool.handler(Context::Background(), {"callOperation", JSON(R"({"name":"a"})")});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->text, "Unknown operation \"a\". Use searchOperations to find it.");
    EXPECT_TRUE(r->is_error);
  }
}

}  // namespace
}  // namespace korvel::metatools
