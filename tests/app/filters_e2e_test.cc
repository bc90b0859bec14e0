// The binary with operation filters set: an operation held back is absent
// from the tool list, search, describe, call, load and KORVEL_TOOLS, the log
// says what was kept, and a malformed rule stops start-up.
#include <string>

#include "app/e2e_helpers.h"
#include "test_util/fake_upstream.h"

namespace korvel::testing {
namespace {

// Three operations: listPets (GET, tag pets), deletePet (DELETE, tag pets) and resetStore (POST,
// tag admin). A DELETE or admin exclusion, or read-only mode, leaves only listPets, which is where
// "1 of 3" comes from.
constexpr char kDocument[] = R"({"openapi":"3.0.3","paths":{
  "/pets":{"get":{"operationId":"listPets","summary":"List pets","tags":["pets"]}},
  "/pets/{id}":{"delete":{"operationId":"deletePet","summary":"Delete a pet","tags":["pets"],
    "parameters":[{"name":"id","in":"path","required":true,"schema":{"type":"string"}}]}},
  "/admin/reset":{"post":{"operationId":"resetStore","summary":"Reset the pet store",
    "tags":["admin"]}}}})";

// The caller's variables go in first, and KORVEL_API_URL is set after them, so it always points at
// the fake upstream whatever the caller passed.
std::unique_ptr<Subprocess> Start(const FakeUpstream& api, std::map<std::string, std::string> env) {
  Subprocess::Options opts;
  opts.env = std::move(env);
  opts.env["KORVEL_API_URL"] = api.url();
  return Subprocess::Start(KORVEL_MCP_BINARY, opts);
}

TEST(FiltersE2E, AFilteredOperationIsNowhere) {
  FakeUpstream api;
  api.SetDocument(kDocument);
  // KORVEL_TOOLS asks for deletePet and an "admin" entry, so the test also checks that excluded
  // operations stay hidden when they are requested by name here.
  auto p = Start(api, {{"KORVEL_EXCLUDE", "method:DELETE, tag:admin, tag:billing"},
                       {"KORVEL_TOOLS", "deletePet,listPets,admin"}});
  ASSERT_TRUE(p);
  // Waiting for this line means the filter lines, logged before it, are already in Stderr.
  ASSERT_TRUE(p->WaitForStderr("loaded 3 tools\n")) << p->Stderr();
  std::string log = p->Stderr();
  EXPECT_NE(log.find(" KORVEL_EXCLUDE rule \"tag:billing\" matches no operation\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" filters keep 1 of 3 operations\n"), std::string::npos) << log;
  Initialize(*p);

  std::string list = boost::json::serialize(
      Request(*p, R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})"));
  EXPECT_NE(list.find(R"("name":"listPets")"), std::string::npos) << list;
  // Where the agent does not name them, the operations held back are not
  // named either.
  std::string listed = list + CallTool(*p, 2, "searchOperations", "{}") +
                       CallTool(*p, 3, "searchOperations", R"({"query":"delete reset pet"})") +
                       CallTool(*p, 4, "searchOperations", R"({"category":"admin"})");
  // Where it does, the answers are those for an unknown operation: nothing
  // of the operation but its name.
  std::string asked;
  // Describing or calling either hidden operation must come back as an error, as for a name that
  // does not exist.
  for (const char* args : {R"({"name":"deletePet"})", R"({"name":"resetStore"})"}) {
    bool is_error = false;
    asked += CallTool(*p, 5, "describeOperation", args, &is_error);
    EXPECT_TRUE(is_error) << args;
    asked += CallTool(*p, 6, "callOperation", args, &is_error);
    EXPECT_TRUE(is_error) << args;
  }
  asked += CallTool(*p, 7, "loadToolset", R"({"operations":["deletePet","resetStore"]})");
  // The method, path and summary fragments of the hidden operations must not appear in any answer,
  // whether it was asked about them or not.
  for (const char* hidden : {"DELETE", "/pets/{id}", "Delete a pet", "/admin", "Reset the"}) {
    EXPECT_EQ((listed + asked).find(hidden), std::string::npos) << hidden << "\n"
                                                                << listed << asked;
  }
  // Names are checked only where the agent did not name them, because the "Unknown operation"
  // answers repeat the names the test sent.
  for (const char* name : {"deletePet", "resetStore"}) {
    EXPECT_EQ(listed.find(name), std::string::npos) << name << "\n" << listed;
  }
  EXPECT_NE(asked.find("Unknown operation"), std::string::npos) << asked;
  // The one request is the description fetch, so no call to a hidden operation reached the API.
  EXPECT_EQ(api.requests().size(), 1u) << "only the description was fetched";
  p->CloseStdin();
  EXPECT_EQ(p->Wait(), 0);
}

TEST(FiltersE2E, ReadOnlyOffersTheReadsAndHintsCallOperation) {
  FakeUpstream api;
  api.SetDocument(kDocument);
  auto p = Start(api, {{"KORVEL_READ_ONLY", "1"}});
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitForStderr(" filters keep 1 of 3 operations\n")) << p->Stderr();
  Initialize(*p);
  std::string list = boost::json::serialize(
      Request(*p, R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})"));
  // callOperation is still offered, and since only reads remain, no tool is marked destructive.
  EXPECT_NE(list.find(R"("name":"callOperation")"), std::string::npos) << list;
  EXPECT_NE(list.find(R"("destructiveHint":false)"), std::string::npos) << list;
  EXPECT_EQ(list.find(R"("destructiveHint":true)"), std::string::npos) << list;
  std::string found = CallTool(*p, 2, "searchOperations", R"({"query":"pet"})");
  EXPECT_NE(found.find("listPets"), std::string::npos) << found;
  EXPECT_EQ(found.find("deletePet"), std::string::npos) << found;
  p->CloseStdin();
  EXPECT_EQ(p->Wait(), 0);
}

TEST(FiltersE2E, AMalformedRuleStopsStartUp) {
  FakeUpstream api;
  api.SetDocument(kDocument);
  // "verb:" is none of the four prefixes the error message lists, so the process exits with status
  // 1.
  auto p = Start(api, {{"KORVEL_INCLUDE", "verb:GET"}});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Wait(), 1);
  EXPECT_NE(p->Stderr().find(" config: KORVEL_INCLUDE: rule \"verb:GET\" is not tag:, method:, "
                             "path: or name: followed by a value\n"),
            std::string::npos)
      << p->Stderr();
  // An empty request list shows the rule was rejected before the description was fetched.
  EXPECT_TRUE(api.requests().empty());
}

}  // namespace
}  // namespace korvel::testing
