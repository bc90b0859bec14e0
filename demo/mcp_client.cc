/*
 * Runs a server program as a child process and exchanges JSON-RPC messages with it over two pipes,
 * one message per line. Start creates both pipes, maps the child's ends onto its standard input
 * and output, and keeps the other ends. Call and Notify send through WriteLine. Call then reads
 * through ReadLine, which buffers partial output in pending_, until a line carries the request's
 * id. Finish ends the child's input, drains its output and waits for it to exit, and the
 * destructor kills and reaps any child still recorded in pid_.
 */
#include "mcp_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "util/json_text.h"

// posix_spawn needs this as the child's environment, so the child inherits this process's
// variables.
extern char** environ;

namespace korvel::demo {

namespace {

namespace bj = boost::json;
using Clock = std::chrono::steady_clock;

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Clamped at 0 because poll treats a negative timeout as waiting forever; a deadline already
// passed makes poll return at once.
int MillisUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// pid_ is -1 after Finish reaped the child or after a failed Start, so only a child that is still
// unreaped is killed; waitpid then reaps it so no zombie is left.
McpClient::~McpClient() {
  if (to_child_ >= 0) close(to_child_);
  if (from_child_ >= 0) close(from_child_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

Result<void> McpClient::Start(const std::string& binary) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return Fail(Errno("pipe"));
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return Fail(Errno("pipe"));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicated descriptors 0 and 1 do not carry the close-on-exec flag, so they survive exec,
  // while the original pipe ends opened with O_CLOEXEC close in the child.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
  int err = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop the child's ends, or reading from_child_ would never see end of file
  // after the child exits.
  close(in[0]);
  close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  // The parent's pipe ends stay stored even on failure, so the destructor closes them; resetting
  // pid_ keeps the destructor from killing an unrelated pid.
  if (err != 0) {
    pid_ = -1;
    return Fail("start " + binary + ": " + std::strerror(err));
  }
  return {};
}

Result<void> McpClient::WriteLine(const std::string& line) {
  std::string data = line + "\n";
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(to_child_, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Errno("write to korvel-mcp"));
    done += static_cast<size_t>(n);
  }
  return {};
}

// Lines already buffered are returned before any poll, so several lines from one read come back
// one per call without waiting; "a\nb" yields "a" and keeps "b" for later.
Result<std::string> McpClient::ReadLine(Clock::time_point deadline) {
  for (;;) {
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    pollfd pfd{from_child_, POLLIN, 0};
    int ready = poll(&pfd, 1, MillisUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Fail(Errno("poll"));
    if (ready == 0) return Fail("no answer in time");
    char buf[8192];
    ssize_t n = read(from_child_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Errno("read from korvel-mcp"));
    // A trailing partial line still in pending_ is never returned.
    if (n == 0) return Fail("korvel-mcp closed its output");
    pending_.append(buf, static_cast<size_t>(n));
  }
}

// The timeout starts after the request is written; lines with another id or no id, such as
// notifications, are skipped. Ids are compared as doubles, so an echoed 3.0 matches id 3.
Result<bj::value> McpClient::Call(const std::string& method, bj::object params,
                                  std::chrono::milliseconds timeout) {
  int64_t id = next_id_++;
  bj::object request{
      {"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
  auto text = json::Write(request);
  if (!text) return Fail(text.error());
  if (auto w = WriteLine(*text); !w) return Fail(w.error());
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto line = ReadLine(deadline);
    if (!line) return Fail(line.error().Wrap(method));
    if (line->empty()) continue;
    auto msg = json::Parse(*line);
    if (!msg || !msg->is_object()) return Fail(method + ": not a JSON-RPC message: " + *line);
    const bj::object& obj = msg->get_object();
    const bj::value* got = obj.if_contains("id");
    if (!got || !got->is_number() || got->to_number<double>() != static_cast<double>(id)) continue;
    if (const bj::value* error = obj.if_contains("error")) {
      return Fail(method + ": JSON-RPC error " + json::Write(*error).value_or("?"));
    }
    const bj::value* result = obj.if_contains("result");
    if (!result) return Fail(method + ": answer without result: " + *line);
    return *result;
  }
}

Result<void> McpClient::Notify(const std::string& method) {
  auto text = json::Write(bj::object{{"jsonrpc", "2.0"}, {"method", method}});
  if (!text) return Fail(text.error());
  return WriteLine(*text);
}

// Draining and waiting share one deadline, and drained lines are discarded. On a timeout pid_
// stays set, so the destructor later kills the child.
Result<int> McpClient::Finish(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  close(to_child_);
  to_child_ = -1;
  // Drain the output so the child never blocks on a full pipe while exiting.
  while (ReadLine(deadline)) {
  }
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child still runs, so the loop polls every 20 ms until the
    // deadline.
    pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return Fail("korvel-mcp ended by signal " + std::to_string(WTERMSIG(status)));
    }
    if (got < 0 && errno != EINTR) return Fail(Errno("waitpid"));
    if (Clock::now() >= deadline)
      return Fail("korvel-mcp did not exit in time after its input ended");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace korvel::demo
