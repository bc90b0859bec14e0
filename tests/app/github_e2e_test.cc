// GitHub's own REST description (from the npm package @octokit/openapi; the
// test set-up fetches it and names it in KORVEL_GITHUB_DESCRIPTION) read from
// a file, its server replaced by a local upstream: a whole category loads as
// native tools whose names clients accept, and a native call of a path
// operation reaches the right path with the token.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/e2e_helpers.h"
#include "test_util/fake_upstream.h"

namespace korvel::testing {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

TEST(GithubE2E, ACategoryLoadsUnderClientSafeNamesAndCallsCarryTheToken) {
  const char* source = std::getenv("KORVEL_GITHUB_DESCRIPTION");
  if (source == nullptr || *source == '\0') {
    GTEST_SKIP() << "KORVEL_GITHUB_DESCRIPTION is not set (scripts/test sets it)";
  }
  FakeUpstream up;
  up.Handle("GET", "/repos/octo/hello", [](const httplib::Request& req, httplib::Response& res) {
    bool ok = req.get_header_value("Authorization") == "Bearer gh-token-5e1";
    res.status = ok ? 200 : 401;
    res.set_content(ok ? R"({"full_name":"octo/hello"})" : "{}", "application/json");
  });
  const std::string path =
      ::testing::TempDir() + "korvel-github-" + std::to_string(getpid()) + ".json";
  std::ofstream(path, std::ios::binary)
      << ReplaceAll(ReadAll(source), "https://api.github.com", up.url());

  Subprocess::Options opts;
  opts.unset_env = {"KORVEL_API_URL"};
  opts.env["KORVEL_SPEC_URL"] = path;
  opts.env["KORVEL_API_TOKEN"] = "gh-token-5e1";
  auto p = Subprocess::Start(KORVEL_MCP_BINARY, opts);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitForStderr("connected to " + path + "; loaded ", std::chrono::seconds(120)))
      << p->Stderr();
  Initialize(*p);

  Answer load =
      Exchange(*p, 1, "tools/call", R"({"name":"loadToolset","arguments":{"categories":"repos"}})");
  EXPECT_EQ(load.text.rfind("Loaded ", 0), 0u) << load.text;
  Answer list = Exchange(*p, 2, "tools/list", "{}");
  const auto& tools = list.message.at("result").at("tools").as_array();
  EXPECT_GT(tools.size(), 100u);
  const std::regex safe("^[a-zA-Z0-9_-]{1,64}$");
  for (const auto& tool : tools) {
    std::string name(tool.at("name").as_string());
    EXPECT_TRUE(std::regex_match(name, safe)) << name;
  }

  Answer call = Exchange(*p, 3, "tools/call",
                         R"({"name":"repos_get","arguments":{"owner":"octo","repo":"hello"}})");
  EXPECT_FALSE(call.is_error) << call.text;
  EXPECT_NE(call.text.find("octo/hello"), std::string::npos) << call.text;
  p->CloseStdin();
  EXPECT_EQ(p->Wait(std::chrono::seconds(60)), 0);
  EXPECT_EQ(p->Stderr().find("gh-token-5e1"), std::string::npos);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace korvel::testing
