// A transport that only records what the session sends, as the HTTP one
// only queues it; for sessions that are handed their messages directly.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/jsonrpc.h"
#include "mcp/transport.h"

namespace korvel::testing {

using mcp::DecodeMessage;
using mcp::Message;
using mcp::Outgoing;
using mcp::Transport;

class RecordingTransport : public Transport {
 public:
  Result<void> Read(const MessageHandler&) override { return {}; }
  Result<void> Send(Outgoing message, const std::function<void()>& before) override {
    std::lock_guard lock(mu_);
    if (before) before();
    sent_.push_back(std::move(message));
    return {};
  }
  void Close() override {}

  std::vector<Outgoing> Sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (Outgoing& m : Sent()) lines.push_back(std::move(m.line));
    return lines;
  }

 private:
  std::mutex mu_;
  std::vector<Outgoing> sent_;
};

// line decoded, as a transport hands it to Session::Deliver.
inline Message Decoded(std::string_view line) {
  auto msg = DecodeMessage(line);
  EXPECT_TRUE(msg) << line;
  return msg ? std::move(*msg) : Message{};
}

}  // namespace korvel::testing
