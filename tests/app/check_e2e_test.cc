// The binary's check command on small descriptions: what it prints, its exit
// status, and that it sends nothing to the API.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "test_util/fake_upstream.h"
#include "test_util/subprocess.h"

namespace korvel::testing {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Writes document to a file of its own and runs `korvel-mcp check` on it,
// with the API at a fake that answers no request.
class CheckTest : public ::testing::Test {
 protected:
  Outcome Check(const std::string& document, std::vector<std::string> args = {"check"},
                std::map<std::string, std::string> env = {}) {
    std::string path =
        (std::filesystem::path(::testing::TempDir()) /
         ("check_" + std::to_string(::getpid()) + "_" + std::to_string(files_++) + ".txt"))
            .string();
    std::ofstream(path) << document;
    env["KORVEL_SPEC_URL"] = path;
    env["KORVEL_API_URL"] = api_.url();
    auto child = Subprocess::Start(KORVEL_MCP_BINARY,
                                   {.args = std::move(args),
                                    .env = std::move(env),
                                    .unset_env = {"KORVEL_API_TOKEN", "KORVEL_API_KEY",
                                                  "KORVEL_API_HEADERS", "KORVEL_CATEGORIES"},
                                    .inherit_env = true,
                                    .open_files = std::nullopt});
    if (!child) return {-1, "", ""};
    child->CloseStdin();
    std::optional<int> status = child->Wait();
    std::filesystem::remove(path);
    return {status.value_or(-1), child->PendingStdout(), child->Stderr()};
  }

  void TearDown() override { EXPECT_TRUE(api_.requests().empty()); }

  FakeUpstream api_;
  int files_ = 0;
};

TEST_F(CheckTest, GoodDescriptionPrintsEverySection) {
  // YAML, tagged, two schemes of which the token setting covers one.
  const char* document = R"(openapi: 3.1.0
servers:
  - url: https://api.example.com/v2
components:
  securitySchemes:
    bearer: {type: http, scheme: bearer}
    key: {type: apiKey, in: query, name: api_key}
security:
  - bearer: []
paths:
  /pets:
    get: {operationId: listPets, tags: [pets]}
    post: {operationId: addPet, tags: [pets], security: [{key: []}]}
  /stores/{id}:
    get:
      operationId: getStore
      tags: [stores]
      parameters: [{name: id, in: path, required: true, schema: {type: string}}]
)";
  Outcome run = Check(document, {"check"}, {{"KORVEL_API_TOKEN", "t0ken"}});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string location = run.out.substr(0, run.out.find('\n'));
  EXPECT_EQ(run.out.substr(location.size()),
            "\n"
            "API base: " +
                api_.url() +
                "\n"
                "operations: 3\n"
                "categories: 2, from tags\n"
                "  pets: 2\n"
                "  stores: 1\n"
                "mended or skipped: 0\n"
                "derived names: 0\n"
                "aliases: 0\n"
                "security schemes: 2, 1 required and not covered\n"
                "  bearer: a bearer token; covered\n"
                "  key: an API key in query parameter \"api_key\"; not covered: set "
                "KORVEL_API_KEY\n");
  EXPECT_TRUE(location.starts_with("description: /")) << location;
  EXPECT_TRUE(location.ends_with(".txt (YAML, OpenAPI 3.1.0)")) << location;
}

TEST_F(CheckTest, SlipsAndSharedNamesAreListed) {
  const char* document = R"({"swagger":"2.0","paths":{
    "/alpha/{id}":{"get":{"operationId":"getAlpha","tags":"alpha","parameters":[
      {"name":"id","in":"path","required":"true","type":"string"}, "junk"]}},
    "/slip":{"get":{"operationId":"getAlpha"}},
    "/repos":{"get":{"operationId":"repos/get"}},
    "/todo":"todo"}})";
  Outcome run = Check(document);
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* line : {
           " (JSON, Swagger 2.0)\n",
           "operations: 3\n",
           "categories: 2, from tags\n  alpha: 1\n  other: 2\n",
           "mended or skipped: 4\n",
           "  description: mended GET /alpha/{id} at /paths/~1alpha~1{id}/get/tags: one text "
           "where a list belongs; read as a list of one\n",
           "  description: skipped path /todo at /paths/~1todo: a path item that is a string, "
           "not an object\n",
           "derived names: 1\n  spec: operations GET /alpha/{id} and GET /slip are both named "
           "getAlpha; GET /slip is now getAlpha_",
           "aliases: 1\n  repos_get for \"repos/get\": clients accept only names of 1 to 64 "
           "characters of [A-Za-z0-9_-]\n",
           "security schemes: 0, 0 required and not covered\n",
       }) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n---\n" << run.out;
  }
}

TEST_F(CheckTest, NoOperationsExitsOne) {
  struct Case {
    const char* name;
    const char* document;
    const char* says;
  } cases[] = {
      {"webhooks only", R"({"openapi":"3.1.0","webhooks":{"ping":{}}})", "\noperations: 0\n"},
      {"no description", "{}", "\nerror: decode spec: "},
      {"not JSON or YAML", "{:", "\nerror: parse spec: "},
  };
  for (const Case& c : cases) {
    Outcome run = Check(c.document);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.name << "\n" << run.out;
  }
}

TEST_F(CheckTest, UsageErrorsExitTwo) {
  for (std::vector<std::string> args : {std::vector<std::string>{"check", "--frobnicate"},
                                        std::vector<std::string>{"check", "--http", "x:1"}}) {
    Outcome run = Check("{}", args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("korvel-mcp: unknown option \"" + args[1] + "\" for check\n"))
        << run.err;
  }
}

}  // namespace
}  // namespace korvel::testing
