// Results an agent can use, through the built binary against a local
// upstream: a GitHub-like list over the budget is shortened to valid JSON
// with a note naming the next page; Stripe-like and Slack-like pages name
// their cursors; a 5 MB text is cut; fields keep only what is asked for; an
// image is shown and a PDF is carried as a file (for clients that take
// files). Each checks that the JSON parses, the budget, and the note.
#include <gtest/gtest.h>

#include "app/e2e_helpers.h"
#include "test_util/fake_upstream.h"
#include "util/base64.h"

namespace korvel::testing {
namespace {

namespace bj = boost::json;

// Every text_bytes check compares against this value, so it has to match the binary's default
// budget.
constexpr size_t kBudget = 60000;  // the default

// There are seven GET operations. Only the first three declare paging parameters, and notes may
// name only these. The notes list them in alphabetical order, for example "ending_before, limit
// and starting_after".
constexpr char kDocument[] = R"({"openapi":"3.0.3","paths":{
  "/orgs/{org}/repos":{"get":{"operationId":"reposListForOrg","parameters":[
    {"name":"org","in":"path","required":true,"schema":{"type":"string"}},
    {"name":"per_page","in":"query","schema":{"type":"integer"}},
    {"name":"page","in":"query","schema":{"type":"integer"}}]}},
  "/v1/customers":{"get":{"operationId":"listCustomers","parameters":[
    {"name":"limit","in":"query","schema":{"type":"integer"}},
    {"name":"starting_after","in":"query","schema":{"type":"string"}},
    {"name":"ending_before","in":"query","schema":{"type":"string"}}]}},
  "/conversations.list":{"get":{"operationId":"conversationsList","parameters":[
    {"name":"cursor","in":"query","schema":{"type":"string"}},
    {"name":"limit","in":"query","schema":{"type":"integer"}}]}},
  "/logs":{"get":{"operationId":"getLogs"}},
  "/avatar":{"get":{"operationId":"getAvatar"}},
  "/report":{"get":{"operationId":"getReport"}},
  "/broken":{"get":{"operationId":"getBroken"}}}})";

// A repository as GitHub lists it: an owner, some forty URLs, counts and
// flags; about 5.2 KB compact.
std::string Repo(int i) {
  // The output depends only on i, so a test can rebuild any item and compare it byte for byte with
  // what the binary returned.
  const std::string n = std::to_string(i);
  const std::string api = "https://api.github.com/repos/octo-org/repo-" + n;
  bj::object owner{{"login", "octo-org"},
                   {"id", 9919},
                   {"node_id", "MDEyOk9yZ2FuaXphdGlvbjk5MTk="},
                   {"avatar_url", "https://avatars.githubusercontent.com/u/9919?v=4"},
                   {"url", "https://api.github.com/users/octo-org"},
                   {"html_url", "https://github.com/octo-org"},
                   {"type", "Organization"},
                   {"site_admin", false}};
  for (const char* u : {"followers", "following", "gists", "starred", "subscriptions",
                        "organizations", "repos", "events", "received_events"}) {
    // Nine more owner URL fields are added to pad each item.
    owner[std::string(u) + "_url"] = "https://api.github.com/users/octo-org/" + std::string(u);
  }
  bj::object repo{
      {"id", 1000000 + i},
      {"node_id", "R_kgDOAAAA" + n},
      {"name", "repo-" + n},
      {"full_name", "octo-org/repo-" + n},
      {"private", false},
      {"owner", owner},
      {"html_url", "https://github.com/octo-org/repo-" + n},
      {"description", "Repository number " + n + " of the organization, " + std::string(1130, 'x')},
      {"fork", false},
      {"url", api}};
  for (const char* u :
       {"forks",        "keys",        "collaborators", "teams",         "hooks",
        "issue_events", "events",      "assignees",     "branches",      "tags",
        "blobs",        "git_tags",    "git_refs",      "trees",         "statuses",
        "languages",    "stargazers",  "contributors",  "subscribers",   "subscription",
        "commits",      "git_commits", "comments",      "issue_comment", "contents",
        "compare",      "merges",      "archive",       "downloads",     "issues",
        "pulls",        "milestones",  "notifications", "labels",        "releases",
        "deployments"}) {
    // Thirty-six URL template fields are added, the bulk of each item after the padding.
    repo[std::string(u) + "_url"] = api + "/" + u + "{/id}";
  }
  repo["created_at"] = "2015-03-17T21:13:27Z";
  repo["stargazers_count"] = 42 + i;
  repo["topics"] = bj::array{"api", "octocat", "example"};
  repo["license"] = bj::object{{"key", "mit"}, {"name", "MIT License"}, {"spdx_id", "MIT"}};
  repo["default_branch"] = "main";
  // The output is compact and in insertion order, the same form as bj::serialize of a parsed item,
  // so the equality check at the end of the first test can hold.
  return bj::serialize(repo);
}

std::string RepoList() {
  std::string out = "[";
  // A comma goes before every item except the first, which keeps the array valid.
  for (int i = 0; i < 30; ++i) out += (i ? "," : "") + Repo(i);
  return out + "]";
}

// A Stripe-like page of 100 customers with more after it.
std::string CustomerList() {
  std::string data;
  for (int i = 0; i < 100; ++i) {
    // Each customer carries a 900-character note, so the 100 of them together exceed 90000 bytes,
    // above the budget.
    data +=
        (i ? "," : "") + (R"({"id":"cus_)" + std::to_string(1000 + i) +
                          R"(","object":"customer","email":"c)" + std::to_string(i) +
                          R"(@example.com","metadata":{"note":")" + std::string(900, 'n') + "\"}}");
  }
  // has_more is true, so the note must say how to continue after the last customer shown.
  return R"({"object":"list","data":[)" + data + R"(],"has_more":true,"url":"/v1/customers"})";
}

// Mirrors the size format of the notes and rounds to the nearest unit: 1499 gives "1 KB", 1500
// gives "2 KB", and 5000000 gives tenths = 50, shown as "5.0 MB".
std::string SizeText(size_t n) {
  if (n < 1000) return std::to_string(n) + " bytes";
  if (n < 1000000) return std::to_string((n + 500) / 1000) + " KB";
  size_t tenths = (n + 50000) / 100000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

// A call's content items.
struct CallOutcome {
  bj::array content;
  bool is_error = false;
  // Only text items are counted, so image data and embedded files do not count against the budget.
  size_t text_bytes = 0;  // of every text item

  // at() throws if item i is not a text item.
  std::string Text(size_t i) const { return std::string(content.at(i).at("text").as_string()); }
  // The note, when present, is the last content item.
  std::string Note() const { return Text(content.size() - 1); }
};

// extra is spliced in after the operation's arguments inside the outer arguments object, so it
// must begin with a comma, for example ,"fields":[...].
CallOutcome Call(Subprocess& p, int id, const std::string& name, const std::string& args,
                 const std::string& extra = "") {
  Answer a = Exchange(p, id, "tools/call",
                      R"({"name":"callOperation","arguments":{"name":")" + name +
                          R"(","arguments":)" + args + extra + "}}");
  CallOutcome out;
  const bj::object* result = a.message.is_object() && a.message.as_object().contains("result")
                                 ? &a.message.at("result").as_object()
                                 : nullptr;
  // A reply without a result is recorded as a failure and an empty outcome is returned, so the
  // callers' content-size assertions stop the test.
  if (!result) {
    ADD_FAILURE() << a.line;
    return out;
  }
  out.content = result->at("content").as_array();
  out.is_error = a.is_error;
  for (const auto& item : out.content) {
    if (item.at("type") == "text") out.text_bytes += item.at("text").as_string().size();
  }
  return out;
}

class ResultsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    up_.SetDocument(kDocument);
    up_.Handle("GET", "/orgs/octo-org/repos", [](const httplib::Request& req, auto& res) {
      // The Link header names page 2, which the repository notes and the fields note must offer as
      // the next page.
      res.set_header("Link",
                     "<http://127.0.0.1/organizations/9919/repos?page=2>; rel=\"next\", "
                     "<http://127.0.0.1/organizations/9919/repos?page=4>; rel=\"last\"");
      // Any request with a page parameter gets an empty list. Only the first page is large.
      res.set_content(req.has_param("page") ? "[]" : RepoList(), "application/json");
    });
    up_.Handle("GET", "/v1/customers", [](const httplib::Request&, auto& res) {
      res.set_content(CustomerList(), "application/json");
    });
    up_.Handle("GET", "/conversations.list", [](const httplib::Request&, auto& res) {
      // This body is small enough to fit the budget, so it is returned whole. The note must still
      // quote next_cursor exactly as it appears here.
      res.set_content(R"({"ok":true,"channels":[{"id":"C012AB3CD","name":"general"},)"
                      R"({"id":"C061EG9T2","name":"random"}],)"
                      R"("response_metadata":{"next_cursor":"dGVhbTpDMDYxRkE1UEI="}})",
                      "application/json; charset=utf-8");
    });
    up_.Handle("GET", "/logs", [](const httplib::Request&, auto& res) {
      std::string text;
      // Lines with a multibyte UTF-8 character are repeated until the text reaches at least
      // 5000000 bytes, so a cut at the budget must land between characters.
      while (text.size() < 5000000)
        text += "2026-12-15T10:00:00Z GET /api/items 200 \xE2\x9C\x93\n";
      res.set_content(text, "text/plain; charset=utf-8");
    });
    up_.Handle("GET", "/avatar",
               [](const httplib::Request&, auto& res) { res.set_content(Png(), "image/png"); });
    up_.Handle("GET", "/report", [](const httplib::Request&, auto& res) {
      res.set_content(Pdf(), "application/pdf");
    });
    up_.Handle("GET", "/broken", [](const httplib::Request&, auto& res) {
      // A 500 status with the oversized list checks that error bodies are shortened like normal
      // results.
      res.status = 500;
      res.set_content(RepoList(), "application/json");
    });
  }

  // A 1x1 PNG.
  static std::string Png() {
    // The decoded bytes are compared with the data of the image content item.
    return *base64::Decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+"
        "M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
  }
  static std::string Pdf() {
    // The bytes after the header line are non-ASCII, so the body is treated as binary.
    return std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n");
  }

  // Start returns null when the server does not start, and callers assert on that. The wait for
  // "connected to" makes sure the tools are loaded before initialize is sent.
  std::unique_ptr<Subprocess> Start(const std::string& version = "2025-06-18") {
    auto p = StartServer(up_.url());
    if (!p) return p;
    EXPECT_TRUE(p->WaitForStderr("connected to")) << p->Stderr();
    // The protocol version sent here decides whether binary bodies are also delivered as embedded
    // files.
    Request(*p, R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")" +
                    version + R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
    p->WriteLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    return p;
  }

  FakeUpstream up_;
};

TEST_F(ResultsE2E, AGitHubListOverTheBudgetIsShortenedWithTheNextPage) {
  const std::string full = RepoList();
  // The full list must be far over the budget, or the test would not exercise shortening.
  ASSERT_GT(full.size(), 150000u);
  auto p = Start();
  ASSERT_TRUE(p);
  CallOutcome r = Call(*p, 1, "reposListForOrg", R"({"org":"octo-org"})");
  ASSERT_EQ(r.content.size(), 2u);
  EXPECT_FALSE(r.is_error);
  std::string json_text = r.Text(0);
  auto v = json::Parse(json_text);
  ASSERT_TRUE(v && v->is_array()) << json_text.substr(0, 200);
  const size_t shown = v->as_array().size();
  // The last item shown equals the repository built for its index, which proves that the list was
  // cut between whole items, keeping a prefix in order.
  EXPECT_EQ(bj::serialize(v->as_array().at(shown - 1)), Repo(shown - 1));
  EXPECT_LE(r.text_bytes, kBudget);
  // The note gives the count shown, both sizes, the next page taken from the Link header and the
  // paging parameters the operation declares.
  EXPECT_EQ(r.Note(), "[korvel: showing " + std::to_string(shown) +
                          " of 30 items of the top-level list (" + SizeText(json_text.size()) +
                          " of " + SizeText(full.size()) +
                          "). To get the rest: page=2 (this operation takes page and per_page), "
                          "or pass fields to keep only what you need.]");
}

TEST_F(ResultsE2E, FieldsKeepOnlyWhatIsAskedFor) {
  auto p = Start();
  ASSERT_TRUE(p);
  CallOutcome r = Call(*p, 1, "reposListForOrg", R"({"org":"octo-org"})",
                       R"(,"fields":["name","owner.login","nope"])");
  ASSERT_EQ(r.content.size(), 2u);
  auto v = json::Parse(r.Text(0));
  ASSERT_TRUE(v && v->is_array());
  // With only the chosen fields kept, all 30 items fit, so the note carries only the next page and
  // the unmatched field.
  ASSERT_EQ(v->as_array().size(), 30u);
  EXPECT_EQ(bj::serialize(v->as_array().at(7)),
            R"({"name":"repo-7","owner":{"login":"octo-org"}})");
  EXPECT_EQ(r.Note(), "[korvel: next page: call again with page=2. No field matched nope.]");
}

TEST_F(ResultsE2E, AStripeListGoesOnAfterTheLastItemShown) {
  auto p = Start();
  ASSERT_TRUE(p);
  CallOutcome r = Call(*p, 1, "listCustomers", "{}");
  ASSERT_EQ(r.content.size(), 2u);
  auto v = json::Parse(r.Text(0));
  ASSERT_TRUE(v && v->is_object());
  const bj::array& data = v->at("data").as_array();
  ASSERT_FALSE(data.empty());
  // has_more is kept as the upstream sent it, even though the page is shortened.
  EXPECT_EQ(v->at("has_more"), true);
  EXPECT_LE(r.text_bytes, kBudget);
  const std::string last = std::string(data.back().at("id").as_string());
  // Paging continues after the last customer shown, not the last one sent, and the three declared
  // parameters are listed in alphabetical order.
  EXPECT_EQ(r.Note(), "[korvel: showing " + std::to_string(data.size()) +
                          " of 100 items of the list \"data\" (" + SizeText(r.Text(0).size()) +
                          " of " + SizeText(CustomerList().size()) +
                          "). To get the rest: starting_after=" + last +
                          " (this operation takes ending_before, limit and starting_after), or "
                          "pass fields to keep only what you need.]");
}

TEST_F(ResultsE2E, ASlackPageWithinTheBudgetNamesItsNextCursor) {
  auto p = Start();
  ASSERT_TRUE(p);
  CallOutcome r = Call(*p, 1, "conversationsList", "{}");
  ASSERT_EQ(r.content.size(), 2u);
  EXPECT_TRUE(json::Parse(r.Text(0)));
  // A body within the budget comes back pretty-printed with two-space indentation.
  EXPECT_TRUE(r.Text(0).starts_with("{\n  \"ok\": true,"));
  EXPECT_EQ(r.Note(), "[korvel: next page: call again with cursor=dGVhbTpDMDYxRkE1UEI=.]");
}

TEST_F(ResultsE2E, AFiveMegabyteTextIsCutBetweenCharacters) {
  auto p = Start();
  ASSERT_TRUE(p);
  CallOutcome r = Call(*p, 1, "getLogs", "{}");
  ASSERT_EQ(r.content.size(), 2u);
  const std::string text = r.Text(0);
  EXPECT_TRUE(text.starts_with("2026-12-15T10:00:00Z GET /api/items 200 \xE2\x9C\x93\n"));
  EXPECT_LE(r.text_bytes, kBudget);
  // The cut falls within 200 bytes of the budget, so the text is not cut far short of it.
  EXPECT_GT(r.text_bytes, kBudget - 200);
  // 5000000-odd bytes round to "5.0 MB".
  EXPECT_EQ(r.Note(),
            "[korvel: showing the first " + SizeText(text.size()) + " of 5.0 MB of text.]");
}

TEST_F(ResultsE2E, AnImageIsShownAndAPdfCarriedAsAFile) {
  auto p = Start();
  ASSERT_TRUE(p);
  CallOutcome image = Call(*p, 1, "getAvatar", "{}");
  // An image is a single content item with no note.
  ASSERT_EQ(image.content.size(), 1u);
  EXPECT_EQ(image.content[0].at("type"), "image");
  EXPECT_EQ(image.content[0].at("mimeType"), "image/png");
  EXPECT_EQ(base64::Decode(image.content[0].at("data").as_string()), Png());

  CallOutcome pdf = Call(*p, 2, "getReport", "{}");
  // The PDF gets a text item describing it, followed by an embedded resource item.
  ASSERT_EQ(pdf.content.size(), 2u);
  EXPECT_EQ(pdf.Text(0),
            "binary body: application/pdf, " + std::to_string(Pdf().size()) + " bytes");
  const bj::value& file = pdf.content[1].at("resource");
  // The resource URI is the upstream URL that was called.
  EXPECT_EQ(file.at("uri").as_string(), up_.url() + "/report");
  EXPECT_EQ(file.at("mimeType"), "application/pdf");
  EXPECT_EQ(base64::Decode(file.at("blob").as_string()), Pdf());
}

TEST_F(ResultsE2E, AnErrorBodyIsShortenedAndItsHelpKeptWhole) {
  auto p = Start();
  ASSERT_TRUE(p);
  CallOutcome r = Call(*p, 1, "getBroken", "{}");
  EXPECT_TRUE(r.is_error);
  ASSERT_EQ(r.content.size(), 2u);
  // The error text starts with this status line and ends with the help below, and the shortened
  // JSON body sits between them.
  const std::string head = "api error: 500 Internal Server Error \xE2\x80\x94 ";
  const std::string help =
      "\n\nHint: call describeOperation(\"getBroken\") to see the arguments, or "
      "describeOperation(\"getBroken\", \"full\") for the full schema.";
  std::string text = r.Text(0);
  ASSERT_TRUE(text.starts_with(head) && text.ends_with(help)) << text.substr(0, 100);
  std::string body = text.substr(head.size(), text.size() - head.size() - help.size());
  auto v = json::Parse(body);
  ASSERT_TRUE(v && v->is_array());
  // The help is excluded from the budget check, because it must be kept whole however long the
  // body is.
  EXPECT_LE(r.text_bytes - help.size(), kBudget);
  // getBroken declares no paging parameters, so the note has no "To get the rest" part.
  EXPECT_EQ(r.Note(), "[korvel: showing " + std::to_string(v->as_array().size()) +
                          " of 30 items of the top-level list (" + SizeText(body.size()) + " of " +
                          SizeText(RepoList().size()) + ").]");
}

TEST_F(ResultsE2E, ClientsBefore2025_06_18GetNoFile) {
  // A client on this older protocol version gets only the text description of a PDF, without an
  // embedded file.
  auto p = Start("2025-03-26");
  ASSERT_TRUE(p);
  CallOutcome pdf = Call(*p, 1, "getReport", "{}");
  ASSERT_EQ(pdf.content.size(), 1u);
  EXPECT_EQ(pdf.Text(0),
            "binary body: application/pdf, " + std::to_string(Pdf().size()) + " bytes");
}

}  // namespace
}  // namespace korvel::testing
