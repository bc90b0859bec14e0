// Runs a program as a child process for end-to-end tests: its standard input,
// output and error are pipes the test drives. Stdout is read line by line
// with a time limit; stderr accumulates for inspection. The child is killed
// and reaped when the Subprocess object goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace korvel::testing {

class Subprocess {
 public:
  struct Options {
    std::vector<std::string> args;           // after the program's own name
    std::map<std::string, std::string> env;  // set (or overridden) in the child
    std::vector<std::string> unset_env;      // removed from the child's environment
    bool inherit_env = true;                 // start from this process's environment
    // When set, the child's limit on open descriptors (RLIMIT_NOFILE),
    // soft and hard, set in the child before the binary starts.
    std::optional<std::pair<int, int>> open_files;
  };

  // Starts binary. Returns null, after recording a test failure, when it
  // cannot be started. Ignores SIGPIPE in this process from then on, so that
  // writing to a child that has exited fails instead of killing the test.
  static std::unique_ptr<Subprocess> Start(const std::string& binary, const Options& opts);
  static std::unique_ptr<Subprocess> Start(const std::string& binary) {
    return Start(binary, Options{});
  }

  // Kills the child (SIGKILL) if it still runs, reaps it, joins the readers.
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  pid_t pid() const { return pid_; }

  // Writes bytes to the child's stdin. Returns false when stdin is closed or
  // the write fails (the child has exited).
  bool Write(std::string_view bytes);
  // Writes line followed by "\n".
  bool WriteLine(std::string_view line) { return Write(std::string(line) + "\n"); }
  // Closes the child's stdin: the child sees the end of its input.
  void CloseStdin();

  // The next line of the child's stdout without its "\n". Returns nullopt
  // when none arrives within timeout or stdout ended first (a last line
  // without "\n" stays in PendingStdout()).
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Stdout received but not yet returned by ReadLine.
  std::string PendingStdout();

  // Everything the child wrote to stderr so far.
  std::string Stderr();
  // Waits until stderr contains needle; false on timeout.
  bool WaitForStderr(std::string_view needle,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until stderr contains one of needles; false on timeout.
  bool WaitForStderrAny(std::initializer_list<std::string_view> needles,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Sends sig to the child. Returns false when it has already been reaped.
  bool Signal(int sig);

  // Waits for the child to exit and returns its exit status, or minus the
  // signal number when a signal ended it. On timeout the child is killed
  // and nullopt returned. Once the child has been reaped, returns the same
  // status again. Waits for the child's stdout and stderr to reach their end.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  Subprocess() = default;
  void ReadStream(int fd, bool is_stdout);
  void Reap(int wait_status);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::optional<int> status_;  // set once reaped

  std::mutex mu_;
  std::condition_variable cv_;
  std::string stdout_;  // guarded by mu_: received, not yet read as lines
  std::string stderr_;  // guarded by mu_
  bool stdout_eof_ = false;
  bool stderr_eof_ = false;
  std::thread stdout_reader_;
  std::thread stderr_reader_;
};

// Starts binary serving Streamable HTTP on a free loopback port ("--http
// 127.0.0.1:0" in place of opts' arguments) and waits up to 20 s for it to
// log where and how its first read of the description went (it serves
// while it reads); port gets the port it chose. Null, after a test failure, when
// it does not start serving.
std::unique_ptr<Subprocess> StartServingHttp(const std::string& binary, Subprocess::Options opts,
                                             uint16_t& port);

}  // namespace korvel::testing
