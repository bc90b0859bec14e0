// A minimal MCP client for the scripted demo session: it starts an MCP server
// as a child process, writes JSON-RPC requests to its standard input, one per
// line, and reads the answers from its standard output with a time limit.
// The child's standard error is shared with this process, so its log shows.
#pragma once

#include <sys/types.h>

#include <boost/json.hpp>
#include <chrono>
#include <string>

#include "util/error.h"

namespace korvel::demo {

class McpClient {
 public:
  McpClient() = default;
  // Kills the child if it still runs and reaps it.
  ~McpClient();
  McpClient(const McpClient&) = delete;
  McpClient& operator=(const McpClient&) = delete;

  // Starts binary with this process's environment. Fails when it cannot be
  // started.
  Result<void> Start(const std::string& binary);

  // Sends the request method(params) and returns the "result" member of its
  // answer. Fails when no answer arrives within timeout, the output is not
  // JSON-RPC, or the answer is a JSON-RPC error. Messages without the
  // request's id (notifications) are skipped.
  Result<boost::json::value> Call(const std::string& method, boost::json::object params,
                                  std::chrono::milliseconds timeout);
  // Sends a notification; nothing is answered.
  Result<void> Notify(const std::string& method);

  // Ends the child's input, reads its output to the end and waits for it to
  // exit. Returns the exit status; fails on a timeout (the child is then
  // killed) or when a signal ended it.
  Result<int> Finish(std::chrono::milliseconds timeout);

 private:
  Result<void> WriteLine(const std::string& line);
  // The next complete output line; fails on timeout or end of output.
  Result<std::string> ReadLine(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int to_child_ = -1;    // the child's standard input
  int from_child_ = -1;  // the child's standard output
  std::string pending_;  // output read but not yet returned as a line
  int64_t next_id_ = 1;
};

}  // namespace korvel::demo
