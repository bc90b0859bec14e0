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
#include "util/json_text.h"

namespace korvel::testing {
namespace {

// The result of one run of the binary: its exit status, or -1 when it could not be started or gave
// no status, and what it wrote to standard output and standard error.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Writes document to a file of its own and runs `korvel-mcp check` on it,
// with the API at a fake that answers no request (env may set more; a
// KORVEL_API_URL in it, whatever its value, leaves the variable unset).
class CheckTest : public ::testing::Test {
 protected:
  // Each call writes its own file, named by the process id and a counter that rises with every
  // call, so the several runs in one test never share a description; the file is removed once the
  // child has exited.
  Outcome Check(const std::string& document, std::vector<std::string> args = {"check"},
                std::map<std::string, std::string> env = {}) {
    std::string path =
        (std::filesystem::path(::testing::TempDir()) /
         ("check_" + std::to_string(::getpid()) + "_" + std::to_string(files_++) + ".txt"))
            .string();
    std::ofstream(path) << document;
    // Credentials and settings that change the report are unset, so a value in the test runner's
    // environment cannot leak into the output; a test that wants one passes it in env.
    std::vector<std::string> unset = {"KORVEL_API_TOKEN", "KORVEL_API_KEY", "KORVEL_API_HEADERS",
                                      "KORVEL_CATEGORIES", "KORVEL_SCHEMA_REFS"};
    env["KORVEL_SPEC_URL"] = path;
    // A KORVEL_API_URL passed in env, even an empty one, is taken out and unset, so the API base
    // must come from the description's servers. Without it the fake's URL is used, and TearDown
    // can then tell whether check sent it anything.
    if (env.contains("KORVEL_API_URL")) {
      env.erase("KORVEL_API_URL");
      unset.push_back("KORVEL_API_URL");
    } else {
      env["KORVEL_API_URL"] = api_.url();
    }
    // The child inherits the rest of the environment, and its standard input is closed straight
    // after the start, so check runs with no client input and the run ends when the process exits.
    auto child = Subprocess::Start(KORVEL_MCP_BINARY, {.args = std::move(args),
                                                       .env = std::move(env),
                                                       .unset_env = std::move(unset),
                                                       .inherit_env = true,
                                                       .open_files = std::nullopt});
    if (!child) return {-1, "", ""};
    child->CloseStdin();
    std::optional<int> status = child->Wait();
    std::filesystem::remove(path);
    return {status.value_or(-1), child->PendingStdout(), child->Stderr()};
  }

  // Runs after every test: the check command must never have sent a request to the fake API,
  // whatever it was asked to do.
  void TearDown() override { EXPECT_TRUE(api_.requests().empty()); }

  FakeUpstream api_;
  int files_ = 0;
};

// YAML, tagged, with a recursive schema, a 3.0 keyword and a reference to
// another document in it, a body that is a list, a body
// field that a parameter shadows, a parameter in a style its location
// cannot carry, an operation named as a meta-tool, and three schemes: one
// the token covers, one uncovered, one of a kind korvel-mcp cannot send.
constexpr char kGood[] = R"(openapi: 3.1.0
servers:
  - url: https://api.example.com/v2
components:
  securitySchemes:
    bearer: {type: http, scheme: bearer}
    key: {type: apiKey, in: query, name: api_key}
    mtls: {type: mutualTLS}
  schemas:
    Pet:
      type: object
      properties:
        name: {type: string, nullable: true}
        owner: {$ref: '#/components/schemas/Pet'}
        tag: {$ref: 'tags.yaml#/Tag'}
security:
  - bearer: []
paths:
  /pets:
    get:
      operationId: listPets
      tags: [pets]
      parameters: [{name: X-Filter, in: header, style: form, schema: {type: array, items: {type: string}}}]
    post:
      operationId: addPets
      tags: [pets]
      security: [{key: []}]
      requestBody: {content: {application/json: {schema: {type: array, items: {$ref: '#/components/schemas/Pet'}}}}}
  /stores/{id}:
    put:
      operationId: searchOperations
      tags: [stores]
      parameters: [{name: id, in: path, required: true, schema: {type: string}}]
      requestBody: {content: {application/json: {schema: {type: object, properties: {id: {type: string}}}}}}
)";

TEST_F(CheckTest, GoodDescriptionPrintsEverySection) {
  // The token covers the bearer scheme, and KORVEL_SCHEMA_REFS=inline makes the report say
  // references are inlined. The cut recursive reference and the removed outside reference come
  // from Pet's owner and tag fields.
  Outcome run =
      Check(kGood, {"check"}, {{"KORVEL_API_TOKEN", "t0ken"}, {"KORVEL_SCHEMA_REFS", "inline"}});
  EXPECT_EQ(run.status, 0) << run.err;
  // The first line names the temporary file, whose directory and name vary, so only its start and
  // end are checked; everything after it is compared whole.
  std::string location = run.out.substr(0, run.out.find('\n'));
  EXPECT_TRUE(location.starts_with("description: /")) << location;
  EXPECT_TRUE(location.ends_with(".txt (YAML, OpenAPI 3.1.0)")) << location;
  // substr keeps the newline that ended the first line, which is why the expected text begins with
  // one. Each section follows from a piece of kGood: the X-Filter header in form style, the body
  // field id shadowed by the path parameter id, the operation named searchOperations, and the
  // three schemes.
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
                "aliases: 1\n"
                "  searchOperations_8013cc2b for \"searchOperations\": the name of one of "
                "korvel-mcp's own tools\n"
                "input schemas with references: 1, inlined (KORVEL_SCHEMA_REFS=inline)\n"
                "references cut: 1\n"
                "  POST /pets: a recursive reference is cut\n"
                "schema objects mended: 1 (keywords in their JSON Schema 2020-12 form, or "
                "dropped for a value of the wrong kind)\n"
                "references removed: 1\n"
                "  \"tags.yaml#/Tag\": names no schema of the description; accepts anything\n"
                "bodies offered whole: 1\n"
                "  POST /pets: argument \"body\" (application/json): of type array\n"
                "body fields renamed: 1\n"
                "  PUT /stores/{id}: body field \"id\" is argument \"body_id\": a parameter has "
                "its name\n"
                "parameters that cannot be sent: 1\n"
                "  GET /pets: header parameter \"X-Filter\" in style form, which a header "
                "cannot carry\n"
                "security schemes: 3, 1 asked for and not covered\n"
                "  bearer: a bearer token; covered by KORVEL_API_TOKEN\n"
                "  key: an API key in query parameter \"api_key\"; not covered: set "
                "KORVEL_API_KEY\n"
                "  mtls: credentials of the kind \"mutualTLS\"; korvel-mcp cannot send them (no "
                "operation requires it)\n");
}

TEST_F(CheckTest, JsonHoldsTheSameReport) {
  // An empty KORVEL_API_URL leaves the variable unset, so the base comes from the description's
  // servers entry; the Authorization header covers bearer through KORVEL_API_HEADERS rather than
  // through the token.
  Outcome run = Check(kGood, {"check", "--json"},
                      {{"KORVEL_API_HEADERS", "Authorization: Bearer x"}, {"KORVEL_API_URL", ""}});
  EXPECT_EQ(run.status, 0) << run.err;
  auto report = json::Parse(run.out);
  ASSERT_TRUE(report && report->is_object()) << run.out;
  const boost::json::object& o = report->as_object();
  EXPECT_EQ(o.at("format"), "YAML");
  EXPECT_EQ(o.at("version"), "OpenAPI 3.1.0");
  EXPECT_EQ(o.at("api_base"), "https://api.example.com/v2");
  EXPECT_EQ(o.at("api_base_from_description"), true);
  EXPECT_EQ(o.at("operations"), 3);
  EXPECT_EQ(boost::json::serialize(o.at("categories")), R"({"pets":2,"stores":1})");
  // KORVEL_SCHEMA_REFS is unset in this run, so nothing is inlined and no recursive reference is
  // reported as cut, unlike the text run with inline.
  EXPECT_EQ(o.at("references_inlined"), false);
  EXPECT_EQ(o.at("references_cut").as_array().size(), 0u);
  EXPECT_EQ(o.at("parameters_that_cannot_be_sent").at(0).at("path"), "/pets");
  EXPECT_EQ(boost::json::serialize(o.at("security_schemes").at(0)),
            R"({"name":"bearer","type":"http","asks_for":"a bearer token",)"
            R"("setting":"KORVEL_API_TOKEN","covered_by":"KORVEL_API_HEADERS","required":true,)"
            R"("asked_for_and_not_covered":false})");
}

TEST_F(CheckTest, SlipsAndSharedNamesAreListed) {
  // Swagger 2.0 with slips: a tags value that is a string, a required given as the string "true",
  // a parameter that is a string, two operations named getAlpha, an operationId with a slash, and
  // a path item that is a string.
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
           "aliases: 1 (clients accept only names of 1 to 64 characters of [A-Za-z0-9_-])\n"
           "  repos_get for \"repos/get\"\n",
           "security schemes: 0, 0 asked for and not covered\n",
       }) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n---\n" << run.out;
  }
}

TEST_F(CheckTest, FiltersSayWhatTheyKeep) {
  const char* document = R"({"openapi":"3.0.3","servers":[{"url":"https://api.test"}],"paths":{
    "/pets":{"get":{"operationId":"listPets","tags":["pets"]},
             "post":{"operationId":"addPet","tags":["pets"]}},
    "/search":{"post":{"operationId":"searchPets","tags":["pets"]}}}})";
  // Without any filter setting the report has no filters line at all.
  Outcome plain = Check(document);
  EXPECT_EQ(plain.out.find("filters"), std::string::npos) << plain.out;
  // KORVEL_INCLUDE holds three rules separated by commas. The one that names no operation, "nope",
  // is reported under the filters line, which sits between the operations count and the
  // categories.
  Outcome run = Check(document, {"check"},
                      {{"KORVEL_READ_ONLY", "1"}, {"KORVEL_INCLUDE", "tag:pets,searchPets,nope"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("operations: 2\nfilters: keep 2 of 3 operations (KORVEL_INCLUDE, "
                         "KORVEL_READ_ONLY=1)\n  KORVEL_INCLUDE rule \"nope\" matches no "
                         "operation\ncategories: 1, from tags\n  pets: 2\n"),
            std::string::npos)
      << run.out;
  // KORVEL_EXCLUDE with method:POST drops addPet and searchPets, so 1 of 3 is kept. settings lists
  // only the variables that are set, and unmatched_rules is an empty list rather than absent.
  Outcome json = Check(document, {"check", "--json"}, {{"KORVEL_EXCLUDE", "method:POST"}});
  auto parsed = json::Parse(json.out);
  ASSERT_TRUE(parsed) << json.out;
  EXPECT_EQ(boost::json::serialize(parsed->at("filters")),
            R"({"settings":"KORVEL_EXCLUDE","kept":1,"of":3,"unmatched_rules":[]})");
}

TEST_F(CheckTest, NoOperationsExitsOne) {
  // env defaults to empty, so only the case that needs a setting names one.
  struct Case {
    const char* name;
    const char* document;
    const char* says;
    std::map<std::string, std::string> env = {};
  } cases[] = {
      {"webhooks only", R"({"openapi":"3.1.0","webhooks":{"ping":{}}})", "\noperations: 0\n"},
      {"no description", "{}", "\nerror: decode spec: "},
      {"not JSON or YAML", "{:", "\nerror: parse spec: "},
      // The server would not start either: it has nowhere to send requests.
      {"no API base",
       R"({"openapi":"3.1.0","paths":{"/a":{"get":{}}}})",
       "\nerror: the description at ",
       {{"KORVEL_API_URL", ""}}},
  };
  // Every case exits 1 and puts its reason on standard output. Each expected fragment begins with
  // a newline, so it must open a line after the report's first.
  for (const Case& c : cases) {
    Outcome run = Check(c.document, {"check"}, c.env);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.name << "\n" << run.out;
  }
}

TEST_F(CheckTest, UsageErrorsExitTwo) {
  // An unknown option and --http, which check does not take, are both usage errors: status 2,
  // nothing on standard output, and a message on standard error that quotes the option. The
  // document is not decoded, since a decode error would exit 1.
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
