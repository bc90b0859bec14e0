// An input tied to the output, as std::cin is to std::cout: the reading
// thread must not flush the output, since that happens outside the writer's
// lock and, on std::cout's unsynchronised buffer, can send a line twice.
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>

#include "mcp/server.h"

namespace korvel::mcp {
namespace {

// Keeps what is written and counts the flushes that reach it.
class CountingOutput : public std::streambuf {
 public:
  std::string text() {
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
  }
  int flushes() {
    std::lock_guard<std::mutex> lock(mu_);
    return flushes_;
  }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(mu_);
    text_.append(s, static_cast<size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }
  int sync() override {
    std::lock_guard<std::mutex> lock(mu_);
    ++flushes_;
    return 0;
  }

 private:
  std::mutex mu_;
  std::string text_;  // guarded by mu_
  int flushes_ = 0;   // guarded by mu_
};

TEST(TiedInput, OnlyTheWriterFlushesTheOutput) {
  Server server("t", "1");
  std::istringstream in(
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
      "\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n");
  CountingOutput buf;
  std::ostream out(&buf);
  in.tie(&out);
  ASSERT_TRUE(server.Serve(in, out));
  EXPECT_EQ(buf.text(),
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n");
  // One flush per line written; reading the input added none.
  EXPECT_EQ(buf.flushes(), 2);
}

}  // namespace
}  // namespace korvel::mcp
