// korvel-mcp --http as an operator runs it, under faults: with too few file
// descriptors for its connections, and stopped by SIGTERM while a call runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>

#include "httpd/http_fixture.h"
#include "test_util/fake_upstream.h"
#include "test_util/subprocess.h"

namespace korvel::httpd::testing {
namespace {

using Clock = std::chrono::steady_clock;
using korvel::testing::FakeUpstream;
using korvel::testing::StartServingHttp;
using korvel::testing::Subprocess;

// CPU time (user and system) the process has used.
std::chrono::duration<double> CpuTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int n = 3; n <= 15 && rest >> field; ++n) {
    if (n >= 14) ticks += std::stol(field);
  }
  return std::chrono::duration<double>(static_cast<double>(ticks) / sysconf(_SC_CLK_TCK));
}

// The soft limit on open files in /proc/PID/limits.
long OpenFilesLimit(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Max open files")) {
      return std::stol(line.substr(sizeof "Max open files" - 1));
    }
  }
  return -1;
}

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(FaultsBinaryTest, RaisesTheSoftDescriptorLimitToFitTheConnections) {
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  const int hard = static_cast<int>(std::min<rlim_t>(own.rlim_max, 4096));
  if (hard < 2000 + 128) GTEST_SKIP() << "the hard descriptor limit is " << hard;
  uint16_t port = 0;
  auto p = StartServingHttp(
      KORVEL_MCP_BINARY,
      {.env = {{"KORVEL_API_URL", "http://127.0.0.1:9"}}, .open_files = {{64, hard}}}, port);
  ASSERT_TRUE(p);
  EXPECT_EQ(OpenFilesLimit(p->pid()), 2000 + 128);
  EXPECT_EQ(p->Stderr().find("descriptor limit"), std::string::npos) << p->Stderr();
}

TEST(FaultsBinaryTest, OutOfDescriptorsItNeitherSpinsNorLocksClientsOut) {
  constexpr int kLimit = 64;
  uint16_t port = 0;
  auto p = StartServingHttp(
      KORVEL_MCP_BINARY,
      {.env = {{"KORVEL_API_URL", "http://127.0.0.1:9"}}, .open_files = {{kLimit, kLimit}}}, port);
  ASSERT_TRUE(p);
  EXPECT_NE(p->Stderr().find("http: the descriptor limit (64) is below "
                             "KORVEL_HTTP_MAX_CONNECTIONS (2000) plus 128 for the server's own "
                             "use; raise it (ulimit -n, or LimitNOFILE under systemd) or lower "
                             "KORVEL_HTTP_MAX_CONNECTIONS\n"),
            std::string::npos)
      << p->Stderr();

  const auto cpu_before = CpuTime(p->pid());
  const auto wall_before = Clock::now();
  std::vector<std::unique_ptr<SilentSocket>> silent;
  for (int i = 0; i < 2 * kLimit; ++i) {
    silent.push_back(std::make_unique<SilentSocket>(port));
    ASSERT_TRUE(silent.back()->connected());
  }
  const std::string exhausted =
      "http: out of file descriptors (limit 64); closing idle connections\n";
  ASSERT_TRUE(p->WaitForStderr(exhausted, std::chrono::seconds(20))) << p->Stderr();
  // A client that sends a request is served all the same. Its connection
  // may be accepted while the server is still closing connections that
  // have sent nothing, before its request is read, and be closed with
  // them: a client that connects again gets through.
  bool served = false;
  for (int attempt = 0; attempt < 5 && !served; ++attempt) {
    McpHttpClient client(port);
    auto res = client.Post(kInitialize);
    served = res && res->status == 200;
  }
  EXPECT_TRUE(served);
  // A second of wall time to measure CPU over: a loop retrying accept at
  // once would have used all of it.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto cpu = CpuTime(p->pid()) - cpu_before;
  const std::chrono::duration<double> wall = Clock::now() - wall_before;
  EXPECT_LT(cpu.count(), 0.25 * wall.count())
      << "CPU " << cpu.count() << " s in " << wall.count() << " s";
  EXPECT_EQ(Count(p->Stderr(), exhausted), 1u) << p->Stderr();
}

constexpr char kSlowDocument[] = R"({"openapi":"3.0.0","info":{"title":"t","version":"1"},)"
                                 R"("paths":{"/slow":{"get":{"operationId":"slow",)"
                                 R"("responses":{"200":{"description":"ok"}}}}}})";

TEST(FaultsBinaryTest, SigtermDrainsThenAnswersTheCallStillRunningAndExitsAsDocumented) {
  FakeUpstream up;
  up.SetDocument(kSlowDocument);
  std::promise<void> reached;
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  up.Handle("GET", "/slow", [&](const httplib::Request&, httplib::Response& res) {
    reached.set_value();
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
    res.set_content("late", "text/plain");
  });
  uint16_t port = 0;
  auto p = StartServingHttp(
      KORVEL_MCP_BINARY,
      {.env = {{"KORVEL_API_URL", up.url()}, {"KORVEL_HTTP_DRAIN_SECONDS", "3"}}}, port);
  ASSERT_TRUE(p);
  McpHttpClient caller(port), late(port);
  caller.Initialize();
  late.http().set_keep_alive(true);
  late.Initialize();
  std::promise<httplib::Result> answer;
  std::thread call([&] {
    answer.set_value(caller.Post(
        R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"callOperation",)"
        R"("arguments":{"name":"slow"}}})"));
  });
  ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

  const auto signalled = Clock::now();
  ASSERT_TRUE(p->Signal(SIGTERM));
  EXPECT_TRUE(
      p->WaitForStderr("http: shutting down: new requests get 503; running calls have 3 s "
                       "to finish\n"));
  auto refused = late.Post(R"({"jsonrpc":"2.0","id":5,"method":"ping"})");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_FALSE(refused->get_header_value("Retry-After").empty());

  httplib::Result res = answer.get_future().get();
  const auto answered = Clock::now() - signalled;
  call.join();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find(R"("id":4,"error":{"code":-32000,"message":"Server is shutting down)"),
            std::string::npos)
      << res->body;
  // Answered once the grace period was over, not before.
  EXPECT_GE(answered, std::chrono::milliseconds(2900));
  EXPECT_EQ(p->Wait(std::chrono::seconds(20)), 1);
  EXPECT_NE(p->Stderr().find("http: stopped; 1 call(s) still running were answered that the "
                             "server is shutting down\n"),
            std::string::npos)
      << p->Stderr();
  // The last line but the aborted call's own record, which its thread may
  // write a moment later.
  std::string log = p->Stderr();
  if (size_t record = log.find(" call slow GET /slow: ");
      record != std::string::npos && log.find(" serve: context canceled\n") < record) {
    log.erase(log.rfind('\n', record) + 1, log.find('\n', record) - log.rfind('\n', record));
  }
  EXPECT_TRUE(log.ends_with(" serve: context canceled\n")) << p->Stderr();
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
}

}  // namespace
}  // namespace korvel::httpd::testing
