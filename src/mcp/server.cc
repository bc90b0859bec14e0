#include "mcp/server.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "mcp/call_pool.h"
#include "mcp/jsonrpc.h"
#include "mcp/line_writer.h"
#include "mcp/notifier.h"
#include "mcp/protocol.h"
#include "mcp/tool_registry.h"
#include "util/log.h"

namespace korvel::mcp {
namespace {

// Runs a handler, turning its error, a missing handler and an escaping
// exception alike into the -32603 answer.
std::expected<std::string, RpcError> Invoke(const ServerTool& tool, const Context& ctx,
                                            const CallRequest& req) {
  if (!tool.handler) return std::unexpected(RpcError{kInternalError, "tool has no handler"});
  try {
    auto result = tool.handler(ctx, req);
    if (!result) return std::unexpected(RpcError{kInternalError, result.error()});
    return CallResult(*result);
  } catch (const std::exception& e) {
    return std::unexpected(RpcError{kInternalError, e.what()});
  } catch (...) {
    return std::unexpected(RpcError{kInternalError, "unknown error"});
  }
}

}  // namespace

struct Server::Core {
  Core(std::string n, std::string v, ServerOptions o)
      : name(std::move(n)),
        version(std::move(v)),
        opts(o),
        notifier(writer, o.notification_queue),
        pool(o.call_queue) {}

  void ReadLoop(std::istream& in);
  void HandleLine(std::string_view line);
  void HandleRequest(const Message& msg);
  void SubmitCall(const Message& msg);
  void RunCall(const std::string& id, const ServerTool& tool, const CallRequest& req,
               const std::shared_ptr<Context>& ctx);
  void Reply(std::string_view line, const std::function<void()>& before = nullptr);
  void NotifyListChanged();
  std::shared_ptr<Context> BeginCall();
  void EndCall(const std::shared_ptr<Context>& ctx);
  void Interrupt();
  void MarkPoolDrained();

  const std::string name;
  const std::string version;
  const ServerOptions opts;
  ToolRegistry registry;
  LineWriter writer;  // before notifier, which writes through it
  Notifier notifier;
  CallPool pool;
  // Set once initialize has been answered: list changes are notified from then on.
  std::atomic<bool> initialized{false};
  // Set when serving ends: nothing more is read, queued or notified.
  std::atomic<bool> stopped{false};

  // The serving state below is guarded by mu; cv tells Serve of changes.
  std::mutex mu;
  std::condition_variable cv;
  bool serving = false;
  bool reader_done = false;
  bool pool_drained = false;
  bool interrupted = false;     // new calls start cancelled
  bool interrupt_done = false;  // every running call's context is cancelled
  std::optional<Error> read_error;
  std::set<std::shared_ptr<Context>> active;  // calls queued or running
};

void Server::Core::ReadLoop(std::istream& in) {
  std::optional<Error> error;
  std::string line;
  for (;;) {
    bool got = false;
    try {
      got = static_cast<bool>(std::getline(in, line));
    } catch (const std::exception& e) {
      error = Error(e.what());
      break;
    }
    if (!got) {
      if (in.bad()) error = Error("input stream failed");
      break;
    }
    // getline reached the end without a "\n": the line is incomplete.
    if (in.eof() || stopped.load()) break;
    HandleLine(line);
  }
  if (error && !stopped.load()) Log("Error reading input: " + error->message());
  {
    std::lock_guard<std::mutex> lock(mu);
    reader_done = true;
    read_error = std::move(error);
  }
  cv.notify_all();
}

void Server::Core::HandleLine(std::string_view line) {
  // Only an empty line is skipped: one of white space holds no JSON and is
  // answered like any other line that is not JSON.
  if (line.empty()) return;
  try {
    auto msg = DecodeMessage(line);
    if (!msg) {
      Reply(ErrorLine(msg.error().id, msg.error().error));
      return;
    }
    // Client notifications (initialized, cancelled, ...) need nothing from
    // us: a cancellation does not stop a running call. We send no requests,
    // so responses have nothing to match.
    if (msg->kind == Message::Kind::kRequest) HandleRequest(*msg);
  } catch (const std::exception& e) {
    Log(std::string("Error handling message: ") + e.what());
  }
}

void Server::Core::HandleRequest(const Message& msg) {
  const std::string& method = msg.method;
  if (method == "initialize") {
    // The client counts as initialized from this request on. Changing the
    // flag under the writer's lock keeps any notification it lets through
    // from overtaking the answer.
    Reply(ResultLine(msg.id, InitializeResult(name, version, msg.params)),
          [this] { initialized.store(true); });
  } else if (method == "ping") {
    Reply(ResultLine(msg.id, "{}"));
  } else if (method == "tools/list") {
    auto after = ListCursor(msg.params);
    Reply(after ? ResultLine(msg.id, registry.ListResult(*after))
                : ErrorLine(msg.id, after.error()));
  } else if (method == "tools/call") {
    SubmitCall(msg);
  } else {
    // Also resources/*, prompts/*, logging/*, completion/*: capabilities
    // this server does not offer.
    Reply(ErrorLine(msg.id, {kMethodNotFound, "Method " + method + " not found"}));
  }
}

void Server::Core::SubmitCall(const Message& msg) {
  auto req = ParseCallParams(msg.params);
  if (!req) return Reply(ErrorLine(msg.id, req.error()));
  std::shared_ptr<const ServerTool> tool = registry.Find(req->name);
  if (!tool) return Reply(ErrorLine(msg.id, UnknownToolError(req->name)));

  std::shared_ptr<Context> ctx = BeginCall();
  CallPool::Task task = [this, id = msg.id, tool, req = std::move(*req), ctx] {
    RunCall(id, *tool, req, ctx);
  };
  switch (pool.TryPost(task)) {
    case CallPool::Posted::kQueued:
      return;
    case CallPool::Posted::kFull:
      Log("Tool call queue full, processing synchronously");
      task();
      return;
    case CallPool::Posted::kClosed:  // serving is ending: the call is dropped
      EndCall(ctx);
      return;
  }
}

void Server::Core::RunCall(const std::string& id, const ServerTool& tool, const CallRequest& req,
                           const std::shared_ptr<Context>& ctx) {
  auto result = Invoke(tool, *ctx, req);
  EndCall(ctx);
  std::string line = result ? ResultLine(id, *result) : ErrorLine(id, result.error());
  if (auto written = writer.WriteLine(line); !written) {
    Log("Error writing tool response: " + written.error().message());
  }
}

void Server::Core::Reply(std::string_view line, const std::function<void()>& before) {
  if (auto written = writer.WriteLine(line, before); !written) {
    Log("Error handling message: " + written.error().message());
  }
}

void Server::Core::NotifyListChanged() {
  if (!initialized.load() || stopped.load()) return;
  notifier.Post(NotificationLine("notifications/tools/list_changed"));
}

std::shared_ptr<Context> Server::Core::BeginCall() {
  auto ctx = std::make_shared<Context>();
  bool cancel = false;
  {
    std::lock_guard<std::mutex> lock(mu);
    cancel = interrupted;
    if (!cancel) active.insert(ctx);
  }
  if (cancel) ctx->Cancel();
  return ctx;
}

void Server::Core::EndCall(const std::shared_ptr<Context>& ctx) {
  std::lock_guard<std::mutex> lock(mu);
  active.erase(ctx);
}

void Server::Core::Interrupt() {
  std::vector<std::shared_ptr<Context>> running;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (interrupted) return;
    interrupted = true;
    running.assign(active.begin(), active.end());
  }
  stopped.store(true);
  pool.Abort();
  // Outside the lock: cancellation callbacks may end calls, which takes it.
  for (const auto& ctx : running) ctx->Cancel();
  {
    std::lock_guard<std::mutex> lock(mu);
    interrupt_done = true;
  }
  cv.notify_all();
}

void Server::Core::MarkPoolDrained() {
  {
    std::lock_guard<std::mutex> lock(mu);
    pool_drained = true;
  }
  cv.notify_all();
}

Server::Server(std::string name, std::string version, ServerOptions opts)
    : core_(std::make_shared<Core>(std::move(name), std::move(version), opts)) {}

Server::~Server() {
  core_->stopped.store(true);
  core_->pool.Abort();
  core_->pool.Join();
  core_->notifier.Stop(/*drain=*/false);
  core_->writer.Close();
  // A reader blocked in a read holds its own reference to core_.
  if (reader_.joinable()) reader_.detach();
}

void Server::SetTools(std::vector<ServerTool> tools) {
  core_->registry.Set(std::move(tools));
  core_->NotifyListChanged();
}

void Server::AddTools(std::vector<ServerTool> tools) {
  core_->registry.Add(std::move(tools));
  core_->NotifyListChanged();
}

void Server::DeleteTools(const std::vector<std::string>& names) {
  if (core_->registry.Delete(names) > 0) core_->NotifyListChanged();
}

Result<void> Server::Serve(std::istream& in, std::ostream& out) {
  Core& core = *core_;
  {
    std::lock_guard<std::mutex> lock(core.mu);
    if (core.serving) return Fail("serve: the server is already serving");
    core.serving = true;
    if (core.interrupted) return Fail("context canceled");
  }
  // A tied output is flushed before every read, here on the reading thread
  // and outside the writer's lock; with an unsynchronised buffer such as
  // std::cout's, that races the workers' writes and can send a line twice.
  in.tie(nullptr);
  core.writer.Attach(out);
  core.notifier.Start();
  core.pool.Start(core.opts.workers, [&core] { core.MarkPoolDrained(); });
  reader_ = std::thread([keep = core_, &in] { keep->ReadLoop(in); });

  std::unique_lock<std::mutex> lock(core.mu);
  core.cv.wait(lock, [&] { return core.reader_done || core.interrupted; });
  if (!core.interrupted) {
    // The input is over: let the workers finish what is queued.
    lock.unlock();
    core.pool.Close();
    lock.lock();
    core.cv.wait(lock, [&] { return core.pool_drained || core.interrupted; });
  }
  // An interrupt wins even when it comes while the input ends or the queue
  // drains: the calls it cancels would otherwise look like finished ones.
  if (core.interrupted) {
    core.cv.wait(lock, [&] { return core.interrupt_done; });
    lock.unlock();
    core.writer.Close();
    return Fail("context canceled");
  }
  std::optional<Error> read_error = core.read_error;
  lock.unlock();

  core.stopped.store(true);
  core.pool.Join();
  core.notifier.Stop(/*drain=*/true);
  core.writer.Close();
  reader_.join();
  if (read_error) return Fail(*read_error);
  return {};
}

void Server::Interrupt() { core_->Interrupt(); }

std::function<void()> Server::InterruptHandle() const {
  return [core = core_] { core->Interrupt(); };
}

void Server::JoinReader() {
  if (reader_.joinable()) reader_.join();
}

}  // namespace korvel::mcp
