// The binary against a description that people wrote by hand, slips and
// all: the good operations are listed, described and callable, each slip is
// logged once however often the description is read again, and a
// description of no operations is told as such.
#include <string>

#include "app/e2e_helpers.h"
#include "test_util/fake_upstream.h"

namespace korvel::testing {
namespace {

// Two good operations, each with slips, a path item and an operation that
// are no objects, and extra path items.
std::string Document(const std::string& extra = "") {
  return R"({"openapi":"3.0.3","paths":{
  "/pets":{"get":{"operationId":"listPets","summary":"List pets","tags":"pets","parameters":[
    {"name":"limit","in":"query","required":"true","schema":{"type":"integer","maximum":1e400}},
    "junk"]}},
  "/todo":"todo",
  "/owners/{id}":{"get":{"operationId":"getOwner","summary":"Get an owner","description":42,
    "parameters":[{"name":"id","in":"path","required":true,"schema":{"type":"integer"}},
                  {"in":"query"}]},
    "delete":"todo"})" +
         extra + "}}";
}

// These are the exact log lines expected, each exactly once. In the locations, ~1 stands for '/'
// in a path name.
const char* const kSlips[] = {
    "description: mended GET /pets at /paths/~1pets/get/parameters/0/schema/maximum: a number "
    "beyond the range of a double; left out\n",
    "description: mended GET /pets at /paths/~1pets/get/tags: one text where a list belongs; "
    "read as a list of one\n",
    "description: mended GET /pets at /paths/~1pets/get/parameters/0/required: the text \"true\" "
    "read as true\n",
    "description: skipped GET /pets at /paths/~1pets/get/parameters/1: a parameter that is a "
    "string, not an object\n",
    "description: skipped path /todo at /paths/~1todo: a path item that is a string, not an "
    "object\n",
    "description: mended GET /owners/{id} at /paths/~1owners~1{id}/get/description: a number "
    "where text belongs; left out\n",
    "description: skipped GET /owners/{id} at /paths/~1owners~1{id}/get/parameters/1: a "
    "parameter without a name\n",
    "description: skipped DELETE /owners/{id} at /paths/~1owners~1{id}/delete: an operation that "
    "is a string, not an object\n",
};

size_t Count(const std::string& text, std::string_view needle) {
  size_t n = 0;
  // Searching again from at + 1 counts overlapping occurrences as well.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

TEST(SlipsE2E, GoodOperationsServeAndEachSlipIsLoggedOnce) {
  FakeUpstream api;
  api.SetDocument(Document());
  for (const char* path : {"/pets", "/owners/7"}) {
    api.Handle("GET", path, [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
  }
  auto p = StartServer(api.url());
  ASSERT_TRUE(p);
  // Only listPets and getOwner survive; the string delete operation is skipped.
  ASSERT_TRUE(p->WaitForStderr("loaded 2 tools\n")) << p->Stderr();
  Initialize(*p);

  std::string found = CallTool(*p, 1, "searchOperations", R"({"query":"pets owner"})");
  EXPECT_NE(found.find("listPets \u2014 GET /pets \u2014 List pets"), std::string::npos) << found;
  EXPECT_NE(found.find("getOwner \u2014 GET /owners/{id} \u2014 Get an owner"), std::string::npos)
      << found;
  std::string described = CallTool(*p, 2, "describeOperation", R"({"name":"listPets"})");
  EXPECT_NE(described.find("limit"), std::string::npos) << described;
  bool is_error = true;
  // The required flag written as the text "true" is mended to true, so omitting limit is rejected
  // before any request is sent.
  EXPECT_EQ(CallTool(*p, 3, "callOperation", R"({"name":"listPets","arguments":{}})", &is_error),
            "missing required argument(s): limit\n\nHint: call describeOperation(\"listPets\") to "
            "see the arguments, or describeOperation(\"listPets\", \"full\") for the full schema.")
      << "required \"true\" counts as required";
  EXPECT_TRUE(is_error);
  EXPECT_EQ(CallTool(*p, 4, "callOperation", R"({"name":"listPets","arguments":{"limit":3}})"),
            "ok");
  EXPECT_EQ(CallTool(*p, 5, "callOperation", R"({"name":"getOwner","arguments":{"id":7}})"), "ok");
  auto calls = api.requests();
  // The rejected call never reaches the upstream, so there are three requests: the description,
  // then the two successful calls.
  ASSERT_EQ(calls.size(), 3u);  // the description, then the two calls
  EXPECT_EQ(calls[1].target, "/pets?limit=3");
  EXPECT_EQ(calls[2].target, "/owners/7");

  // Read again with one more operation: the same slips are not news.
  api.SetDocument(Document(R"(,"/health":{"get":{"operationId":"health"}})"));
  // The server reads the description again on its own. Up to 15 seconds are allowed for it to
  // notice the added operation.
  ASSERT_TRUE(p->WaitForStderr("3 tools (was 2)\n", std::chrono::seconds(15))) << p->Stderr();
  std::string log = p->Stderr();
  // The description was parsed twice, yet each slip appears once.
  for (const char* slip : kSlips) EXPECT_EQ(Count(log, slip), 1u) << slip << log;
  // The total is checked as well, so no slip outside the list can be logged.
  EXPECT_EQ(Count(log, " description: mended ") + Count(log, " description: skipped "),
            std::size(kSlips))
      << log;
  // Closing stdin lets the server exit, and it must exit with status 0.
  p->CloseStdin();
  EXPECT_EQ(p->Wait(), 0);
}

TEST(SlipsE2E, ADescriptionOfNoOperationsSaysSo) {
  FakeUpstream api;
  api.SetDocument(R"({"openapi":"3.0.3","paths":{}})");
  auto p = StartServer(api.url());
  ASSERT_TRUE(p);
  const std::string empty =
      "The API description lists no operations (read from " + api.url() + ").";
  ASSERT_TRUE(p->WaitForStderr(empty + "\n")) << p->Stderr();
  Initialize(*p);
  // A search returns the same notice whether or not a query is given.
  EXPECT_EQ(CallTool(*p, 1, "searchOperations", "{}"), empty);
  EXPECT_EQ(CallTool(*p, 2, "searchOperations", R"({"query":"pets"})"), empty);
  p->CloseStdin();
  EXPECT_EQ(p->Wait(), 0);
}

}  // namespace
}  // namespace korvel::testing
