// How serving ends when its streams fail, and what it logs: a failing read
// ends Serve with the error; failing writes are logged and serving goes on.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "mcp/server.h"
#include "mcp/test_streams.h"
#include "test_util/log_capture.h"

namespace korvel::mcp {
namespace {

// Yields `data`, then fails like a device that reports an I/O error.
class FailingInput : public std::streambuf {
 public:
  explicit FailingInput(std::string data) : data_(std::move(data)) {
    setg(data_.data(), data_.data(), data_.data() + data_.size());
  }

 protected:
  int_type underflow() override { throw std::runtime_error("device gone"); }

 private:
  std::string data_;
};

TEST(ServerLifecycle, ReadErrorIsLoggedAndReturnedAfterQueuedCallsFinish) {
  Server server("t", "1");
  server.SetTools(
      {{{"echo", "", "{}"},
        [](const Context&, const CallRequest&) -> std::expected<ToolResult, std::string> {
          return ToolResult::Text("ok");
        }}});
  FailingInput buf(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo"}})"
                   "\n{\"jsonrpc\":");
  std::istream in(&buf);
  std::ostringstream out;
  testing::LogCapture capture;
  Result<void> served = server.Serve(in, out);
  std::string log = capture.Text();

  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().message(), "input stream failed");
  EXPECT_NE(log.find(" Error reading input: input stream failed\n"), std::string::npos) << log;
  EXPECT_EQ(out.str(),
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"ok"}]}})"
            "\n");
}

TEST(ServerLifecycle, WriteErrorsAreLoggedPerKindOfMessage) {
  Server server("t", "1");
  server.SetTools(
      {{{"echo", "", "{}"},
        [&server](const Context&, const CallRequest&) -> std::expected<ToolResult, std::string> {
          server.AddTools({{{"more", "", "{}"}, nullptr}});  // one notification
          return ToolResult::Text("ok");
        }}});
  testing::LogCapture capture;
  Result<void> served;
  {
    testing::ServeInBackground serve(server);
    serve.out().FailWrites();
    serve.in().SendLine(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})");
    serve.in().SendLine(
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo"}})");
    served = serve.Finish();
  }
  std::string log = capture.Text();

  // Serving is not ended by failing writes: the input decides.
  EXPECT_TRUE(served);
  for (const char* line : {" Error handling message: output stream failed\n",
                           " Error writing tool response: output stream failed\n",
                           " Error writing notification: output stream failed\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "in:\n" << log;
  }
}

}  // namespace
}  // namespace korvel::mcp
