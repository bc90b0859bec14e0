// The built binary against upstreams and clients that try to exhaust it: a
// gzip bomb, an endless response body, an endless or trickling description,
// a description with a lone surrogate, a description whose operations all
// reach one long chain of definitions, an endless input line. Each time the
// process stays up, answers with a clear error, and its peak memory stays
// under a bound (printed, so that it can be followed over time).
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/e2e_helpers.h"
#include "test_util/fake_upstream.h"
#include "test_util/gzip.h"

namespace korvel::testing {
namespace {

constexpr char kDocument[] = R"({"paths":{"/blob":{"get":{"operationId":"getBlob"}}}})";
constexpr size_t kMB = size_t{1} << 20;
// A generous bound on the peak resident memory of each run: the limits keep
// every run well under it; without them most runs go far over it.
constexpr size_t kMaxPeakMB = 200;

// The child's peak resident memory so far (VmHWM), in MB; 0 when unknown.
size_t PeakMB(const Subprocess& p) {
  std::ifstream status("/proc/" + std::to_string(p.pid()) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) / 1024;
  }
  return 0;
}

// Records the peak as a test property and checks it against the bound,
// then ends the input: the process exits cleanly (in a sanitizer build, its
// leak check at exit finds nothing).
void ExpectPeakUnderBoundAndCleanExit(Subprocess& p, const char* what,
                                      size_t bound_mb = kMaxPeakMB) {
  size_t peak = PeakMB(p);
  ::testing::Test::RecordProperty(std::string("peak_rss_mb_") + what, static_cast<int>(peak));
  std::printf("peak RSS (%s): %zu MB\n", what, peak);
  EXPECT_GT(peak, 0u);
  EXPECT_LT(peak, bound_mb) << what;
  p.CloseStdin();
  EXPECT_EQ(p.Wait(std::chrono::seconds(20)), 0) << p.Stderr();
}

// The process still answers: a ping gets its answer.
void ExpectAnswers(Subprocess& p) {
  EXPECT_EQ(serialize(Request(p, R"({"jsonrpc":"2.0","id":"alive","method":"ping"})")),
            R"({"jsonrpc":"2.0","id":"alive","result":{}})");
}

std::unique_ptr<Subprocess> Start(const FakeUpstream& up,
                                  std::map<std::string, std::string> env = {}) {
  Subprocess::Options opts;
  opts.env = std::move(env);
  opts.env["KORVEL_API_URL"] = up.url();
  return Subprocess::Start(KORVEL_MCP_BINARY, opts);
}

// Streams `total` bytes of 'x' in 64 KB chunks, without a length, and stops
// as soon as the client has gone.
void Endless(httplib::Response& res, size_t total) {
  res.set_chunked_content_provider("application/json",
                                   [total](size_t offset, httplib::DataSink& sink) {
                                     static const std::string chunk(64 * 1024, 'x');
                                     if (offset >= total) {
                                       sink.done();
                                       return true;
                                     }
                                     return sink.write(chunk.data(), chunk.size());
                                   });
}

// Calls getBlob, whose answer is too large, once the process is connected:
// the call's error starts with prefix, the process still answers, its
// peak memory stays bounded and it exits cleanly.
void ExpectBlobRefused(std::unique_ptr<Subprocess>& p, std::string_view prefix, const char* label) {
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitForStderr("connected to"));
  Initialize(*p);
  bool is_error = false;
  std::string text = CallTool(*p, 1, "callOperation", R"({"name":"getBlob"})", &is_error);
  EXPECT_TRUE(is_error);
  EXPECT_TRUE(text.starts_with(prefix)) << text.substr(0, 300);
  ExpectAnswers(*p);
  ExpectPeakUnderBoundAndCleanExit(*p, label);
}

TEST(HostileUpstreamE2E, GzipBombStopsAtTheDefaultResponseLimit) {
  const std::string bomb = GzipOfZeros(256 * kMB);  // 256 MB of zeros in ~256 KB
  FakeUpstream up;
  up.SetDocument(kDocument);
  up.Handle("GET", "/blob", [&bomb](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(bomb, "application/octet-stream");
  });
  auto p = Start(up);
  ExpectBlobRefused(p,
                    "read response: response body exceeds the 16777216-byte limit "
                    "(read at least ",
                    "gzip_bomb");
}

TEST(HostileUpstreamE2E, EndlessResponseBodyStopsAtTheLimit) {
  FakeUpstream up;
  up.SetDocument(kDocument);
  up.Handle("GET", "/blob",
            [](const httplib::Request&, httplib::Response& res) { Endless(res, 1024 * kMB); });
  auto p = Start(up, {{"KORVEL_MAX_RESPONSE_BYTES", "1048576"}});
  ExpectBlobRefused(p, "read response: response body exceeds the 1048576-byte limit",
                    "endless_response");
}

TEST(HostileUpstreamE2E, EndlessDescriptionStopsAtTheLimit) {
  FakeUpstream up;
  up.Handle("GET", "/openapi.json",
            [](const httplib::Request&, httplib::Response& res) { Endless(res, 1024 * kMB); });
  auto p = Start(up, {{"KORVEL_MAX_DESCRIPTION_BYTES", "1048576"}});
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitForStderr("korvel-server not reachable at"));
  EXPECT_NE(p->Stderr().find("(read " + up.url() +
                             "/openapi.json: response body exceeds the 1048576-byte limit"),
            std::string::npos)
      << p->Stderr();
  Initialize(*p);
  ExpectAnswers(*p);
  ExpectPeakUnderBoundAndCleanExit(*p, "endless_description");
}

TEST(HostileUpstreamE2E, TricklingDescriptionEndsAtTheFetchTimeLimit) {
  std::atomic<bool> done{false};  // declared before the upstream: outlives its handlers
  FakeUpstream up;
  up.Handle("GET", "/openapi.json", [&done](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [&done](size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return !done && sink.write("{", 1);
    });
  });
  // The shortest limit, so that the test does not wait out the default one.
  auto p = Start(up, {{"KORVEL_FETCH_TIMEOUT", "1"}});
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitForStderr("korvel-server not reachable at", std::chrono::seconds(20)));
  EXPECT_NE(p->Stderr().find("timed out"), std::string::npos) << p->Stderr();
  Initialize(*p);
  ExpectAnswers(*p);
  ExpectPeakUnderBoundAndCleanExit(*p, "trickling_description");
  done = true;
}

TEST(HostileUpstreamE2E, LoneSurrogateInADescriptionReadsAsReplacementCharacter) {
  FakeUpstream up;
  up.SetDocument(
      R"({"paths":{"/blob":{"get":{"operationId":"getBlob","summary":"Get a \ud800 blob"}}}})");
  auto p = Start(up);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitForStderr("connected to"));
  EXPECT_NE(p->Stderr().find("loaded 1 tools"), std::string::npos) << p->Stderr();
  Initialize(*p);
  std::string text = CallTool(*p, 1, "describeOperation", R"({"name":"getBlob"})");
  EXPECT_NE(text.find("Get a \xef\xbf\xbd blob"), std::string::npos) << text;
  ExpectPeakUnderBoundAndCleanExit(*p, "lone_surrogate");
}

// A description of `operations` operations whose bodies all reference D0, the
// head of a chain D0 -> D1 -> ... of `definitions` component schemas of about
// 10 KB each: every input schema reaches the whole chain.
std::string AmplifyingDocument(int operations, int definitions) {
  const std::string note(1000, 'x');
  std::string doc = R"({"openapi":"3.0.3","paths":{)";
  for (int i = 0; i < operations; ++i) {
    std::string n = std::to_string(i);
    if (i > 0) doc += ',';
    doc += R"("/items)" + n + R"(/{item_id}":{"post":{"operationId":"op)" + n +
           R"(","parameters":[{"name":"item_id","in":"path","required":true,)"
           R"("schema":{"type":"string"}}],"requestBody":{"required":true,"content":)"
           R"({"application/json":{"schema":{"$ref":"#/components/schemas/D0"}}}}}})";
  }
  doc += R"(},"components":{"schemas":{)";
  for (int d = 0; d < definitions; ++d) {
    std::string n = std::to_string(d);
    if (d > 0) doc += ',';
    doc += R"("D)" + n + R"(":{"type":"object","description":"Definition )" + n +
           R"(","required":["id"],"properties":{"id":{"type":"integer"})";
    for (int k = 0; k < 8; ++k) {
      doc +=
          R"(,"note)" + std::to_string(k) + R"(":{"type":"string","description":")" + note + "\"}";
    }
    if (d + 1 < definitions)
      doc += R"(,"next":{"$ref":"#/components/schemas/D)" + std::to_string(d + 1) + "\"}";
    doc += "}}";
  }
  return doc + "}}}";
}

TEST(HostileUpstreamE2E, OperationsSharingADefinitionChainLoadInBoundedMemory) {
  FakeUpstream up;
  up.SetDocument(AmplifyingDocument(1000, 100));
  auto p = Start(up);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitForStderr("connected to", std::chrono::seconds(30)));
  EXPECT_NE(p->Stderr().find("loaded 1000 tools"), std::string::npos) << p->Stderr();
  Initialize(*p);
  std::string text = CallTool(*p, 1, "describeOperation", R"({"name":"op999","detail":"full"})");
  EXPECT_NE(text.find("\"D99\": {"), std::string::npos) << text.substr(0, 300);
  // About 60 MB in a plain build and 200 MB under ASan; copied per operation,
  // the definitions took over 2 GB.
  ExpectPeakUnderBoundAndCleanExit(*p, "definition_chain", 500);
}

TEST(HostileClientE2E, EndlessInputLineIsAParseErrorAndSkipped) {
  FakeUpstream up;
  up.SetDocument(kDocument);
  auto p = Start(up, {{"KORVEL_MAX_LINE_BYTES", "1048576"}});
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitForStderr("connected to"));
  Initialize(*p);
  const std::string piece(kMB, 'x');
  ASSERT_TRUE(p->Write(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":")"));
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(p->Write(piece));
  ASSERT_TRUE(p->Write("\"}}\n"));
  EXPECT_EQ(serialize(ReadMessage(*p)),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
  ExpectAnswers(*p);
  ExpectPeakUnderBoundAndCleanExit(*p, "endless_line");
}

}  // namespace
}  // namespace korvel::testing
