// The command line of the built binary: --version, --help, usage errors,
// and the refusal to listen beyond loopback without a token.
#include <gtest/gtest.h>

#include "test_util/subprocess.h"

namespace korvel::testing {
namespace {

// Exit status and captured output of one run of the binary; status is -1 when the process could
// not be started or its exit status is unknown.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// KORVEL_HTTP_TOKEN is always unset in the child, so a token in the test's own environment cannot
// change the outcome; the env map only adds variables.
Outcome RunBinary(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  auto child = Subprocess::Start(
      KORVEL_MCP_BINARY,
      {.args = std::move(args), .env = std::move(env), .unset_env = {"KORVEL_HTTP_TOKEN"}});
  if (!child) return {-1, "", ""};
  // Closing stdin means a child that reads its standard input sees end of input instead of waiting
  // on the test.
  child->CloseStdin();
  std::optional<int> status = child->Wait();
  return {status.value_or(-1), child->PendingStdout(), child->Stderr()};
}

TEST(HttpBinaryTest, VersionHelpAndUsageErrors) {
  Outcome version = RunBinary({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "korvel-mcp 0.1.0\n");
  Outcome help = RunBinary({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: korvel-mcp [--http HOST:PORT]\n")) << help.out;
  Outcome unknown = RunBinary({"--frobnicate"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err,
            "korvel-mcp: unknown option \"--frobnicate\"\n"
            "usage: korvel-mcp [--http HOST:PORT] [--help] [--version]\n"
            "       korvel-mcp check [--json]\n");
  // --http without its HOST:PORT value is also a usage error with status 2; only the status is
  // checked.
  Outcome missing = RunBinary({"--http"});
  EXPECT_EQ(missing.status, 2);
}

TEST(HttpBinaryTest, NonLoopbackWithoutTokenRefusesToStart) {
  Outcome run = RunBinary({"--http", "0.0.0.0:0"}, {{"KORVEL_API_URL", "http://127.0.0.1:1"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("serve: KORVEL_HTTP_TOKEN must be set to listen on 0.0.0.0 "
                         "(a non-loopback address)\n"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace korvel::testing
