/*
 * Spawns a child with posix_spawn, connecting its stdin, stdout and stderr to pipes. One reader
 * thread per output pipe appends to shared buffers under mu_ and notifies cv_, so ReadLine,
 * WaitForStderr and Wait block until data or end of stream arrives. Wait gets the exit status by
 * polling waitpid; the destructor gets it with kill and a blocking waitpid. Reap stores it in
 * status_, which Signal, Wait and the destructor check so that a reaped pid is never used again.
 * StartServingHttp builds on these to start the binary in HTTP mode and read its chosen port from
 * stderr.
 */
#include "test_util/subprocess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace korvel::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The child's environment as "NAME=value" strings.
std::vector<std::string> ChildEnvironment(const Subprocess::Options& opts) {
  // Order matters: inherited entries come first, unset_env removes names, then env overrides, so a
  // name in both unset_env and env is still set. Environ entries without '=' are skipped.
  std::map<std::string, std::string> vars;
  if (opts.inherit_env) {
    for (char** e = environ; *e; ++e) {
      std::string_view kv(*e);
      size_t eq = kv.find('=');
      if (eq == std::string_view::npos) continue;
      vars.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
    }
  }
  for (const auto& name : opts.unset_env) vars.erase(name);
  for (const auto& [name, value] : opts.env) vars[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// The pointers refer into strings, which must stay unchanged until posix_spawn returns; the
// trailing null terminates argv and envp.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Resetting to -1 makes a second call do nothing, as when CloseStdin runs before the destructor.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

std::unique_ptr<Subprocess> Subprocess::Start(const std::string& binary, const Options& opts) {
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps these pipe ends out of any program this process execs; the dup2 actions give
  // the child its own copies on 0, 1 and 2, which do not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  // The child starts with no signal blocked and default dispositions, even
  // if this process blocks or ignores some (SIGPIPE above, for one).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_strings{binary};
  std::string program = binary;
  // The shell receives the binary as $0 and opts.args as $1 onward, so exec "$0" "$@" runs it with
  // its arguments. The soft limit is set before the hard one so that lowering the hard limit never
  // falls below the current soft limit.
  if (opts.open_files) {
    // posix_spawn sets no limits: a shell sets them and becomes the binary.
    const auto [soft, hard] = *opts.open_files;
    program = "/bin/sh";
    argv_strings = {"/bin/sh", "-c",
                    "ulimit -S -n " + std::to_string(soft) + " && ulimit -H -n " +
                        std::to_string(hard) + " && exec \"$0\" \"$@\"",
                    binary};
  }
  argv_strings.insert(argv_strings.end(), opts.args.begin(), opts.args.end());
  std::vector<std::string> env_strings = ChildEnvironment(opts);
  std::vector<char*> argv = Pointers(argv_strings);
  std::vector<char*> envp = Pointers(env_strings);

  pid_t pid = -1;
  // posix_spawn takes the path as given, without a PATH search.
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent must drop the child's ends: otherwise the readers would never see end of file after
  // the child exits.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    ADD_FAILURE() << "spawn " << binary << ": " << std::strerror(rc);
    return nullptr;
  }

  // The constructor is private, hence new instead of make_unique.
  std::unique_ptr<Subprocess> p(new Subprocess());
  p->pid_ = pid;
  p->stdin_fd_ = in[1];
  // Readers start at once so that a child writing a lot never blocks on a full pipe.
  p->stdout_reader_ = std::thread([s = p.get(), fd = out[0]] { s->ReadStream(fd, true); });
  p->stderr_reader_ = std::thread([s = p.get(), fd = err[0]] { s->ReadStream(fd, false); });
  return p;
}

Subprocess::~Subprocess() {
  CloseFd(stdin_fd_);
  // An empty status_ means the child is not yet reaped; once it is reaped, its pid could belong to
  // another process, so no kill.
  if (!status_) {
    kill(pid_, SIGKILL);
    int ws = 0;
    if (waitpid(pid_, &ws, 0) == pid_) Reap(ws);
  }
  // The readers end when the pipes reach end of file, which the child's death brings about.
  if (stdout_reader_.joinable()) stdout_reader_.join();
  if (stderr_reader_.joinable()) stderr_reader_.join();
}

void Subprocess::ReadStream(int fd, bool is_stdout) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    // EINTR retries without taking the lock; any other error ends the stream as end of file does.
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard<std::mutex> lock(mu_);
    if (n <= 0) {
      (is_stdout ? stdout_eof_ : stderr_eof_) = true;
      cv_.notify_all();
      break;
    }
    (is_stdout ? stdout_ : stderr_).append(buf, static_cast<size_t>(n));
    cv_.notify_all();
  }
  close(fd);
}

bool Subprocess::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stdin_fd_ < 0) return false;
    ssize_t n = write(stdin_fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A failed or zero-length write returns false; with SIGPIPE ignored, writing to a child that
    // closed its stdin fails here instead of killing the test.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Subprocess::CloseStdin() { CloseFd(stdin_fd_); }

std::optional<std::string> Subprocess::ReadLine(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  // The result of wait_for is ignored because the buffer is searched again. A timeout, or stdout
  // ending without a newline, leaves the buffer untouched.
  cv_.wait_for(lock, timeout,
               [this] { return stdout_.find('\n') != std::string::npos || stdout_eof_; });
  size_t nl = stdout_.find('\n');
  if (nl == std::string::npos) return std::nullopt;
  std::string line = stdout_.substr(0, nl);
  stdout_.erase(0, nl + 1);
  return line;
}

std::string Subprocess::PendingStdout() {
  std::lock_guard<std::mutex> lock(mu_);
  return stdout_;
}

std::string Subprocess::Stderr() {
  std::lock_guard<std::mutex> lock(mu_);
  return stderr_;
}

bool Subprocess::WaitForStderr(std::string_view needle, std::chrono::milliseconds timeout) {
  return WaitForStderrAny({needle}, timeout);
}

bool Subprocess::WaitForStderrAny(std::initializer_list<std::string_view> needles,
                                  std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  auto found = [&] {
    return std::ranges::any_of(needles, [&](std::string_view needle) {
      return stderr_.find(needle) != std::string::npos;
    });
  };
  // End of stderr also ends the wait, so the final found() decides the result; a needle present
  // when stderr ended still gives true.
  return cv_.wait_for(lock, timeout, [&] { return found() || stderr_eof_; }) && found();
}

bool Subprocess::Signal(int sig) { return !status_ && kill(pid_, sig) == 0; }

void Subprocess::Reap(int wait_status) {
  // exit(3) gives 3, while death by SIGTERM gives -SIGTERM.
  status_ = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -WTERMSIG(wait_status);
}

std::optional<int> Subprocess::Wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  // Polling keeps this free of SIGCHLD handling, which the test process may
  // not own; the exit of a test child is not a latency-critical event.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int ws = 0;
    // WNOHANG returns 0 while the child still runs; the loop then sleeps 5 ms before polling
    // again.
    pid_t r = waitpid(pid_, &ws, WNOHANG);
    if (r == pid_) {
      Reap(ws);
      break;
    }
    // EINTR only means another poll; any other error fails the test.
    if (r < 0 && errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      return std::nullopt;
    }
    if (Clock::now() >= deadline) {
      // The kill and blocking reap leave no zombie. status_ is set, so this call returns nullopt
      // but a later Wait returns the status.
      kill(pid_, SIGKILL);
      if (waitpid(pid_, &ws, 0) == pid_) Reap(ws);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The child's output is complete once both pipes reach their end.
  std::unique_lock<std::mutex> lock(mu_);
  // The wait for both streams is bounded at 5 s; the status is returned either way.
  cv_.wait_for(lock, std::chrono::seconds(5), [this] { return stdout_eof_ && stderr_eof_; });
  return status_;
}

std::unique_ptr<Subprocess> StartServingHttp(const std::string& binary, Subprocess::Options opts,
                                             uint16_t& port) {
  // The port is parsed from the text right after this prefix; stoi stops at the first non-digit,
  // so ":8080/mcp" gives 8080.
  constexpr std::string_view kServing = "serving MCP over HTTP at http://127.0.0.1:";
  // These replace any arguments opts carried.
  opts.args = {"--http", "127.0.0.1:0"};
  auto p = Subprocess::Start(binary, opts);
  if (!p) return nullptr;
  // First the serving line must be complete, then either outcome of the first description read
  // must be logged.
  if (!p->WaitForStderr("/mcp\n", std::chrono::seconds(20)) ||
      !p->WaitForStderrAny({"; loaded ", "not reachable at "}, std::chrono::seconds(20))) {
    ADD_FAILURE() << "not serving; stderr:\n" << p->Stderr();
    return nullptr;
  }
  const std::string err = p->Stderr();
  port = static_cast<uint16_t>(std::stoi(err.substr(err.find(kServing) + kServing.size())));
  return p;
}

}  // namespace korvel::testing
