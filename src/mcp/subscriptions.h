// The listeners of subscriptions/listen, which a stateless revision's
// clients open to hear that their tool list changed: one hub per server
// keeps the tool list those clients are offered, and tells every listener
// that asked for it when that list, as tools/list would answer it, is no
// longer what it was. Each listener is a few words and the stream its
// messages go to; quiet streams get keep-alives, idle ones a graceful end.
#pragma once

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mcp/jsonrpc.h"
#include "mcp/session_factory.h"
#include "mcp/tool.h"
#include "mcp/tool_registry.h"

namespace korvel::mcp {

// The notification types a listen request asks for that this server
// honours: tool list changes only (it offers no prompts or resources).
struct ListenFilter {
  bool tools_list_changed = false;
};

// The filter of a subscriptions/listen request's params: only a true
// toolsListChanged subscribes; the other types are never honoured. Fails
// with -32602 when params or its notifications member is not an object.
std::expected<ListenFilter, RpcError> ListenFilterOf(const boost::json::value& params);

// The messages of the subscription whose listen request had the id `id`
// (compact JSON text), each carrying it as
// _meta["io.modelcontextprotocol/subscriptionId"]: the acknowledgment with
// the filter honoured, a tool list change, and the listen request's answer
// that ends the subscription gracefully.
std::string AcknowledgedLine(std::string_view id, const ListenFilter& honoured);
std::string ToolsListChangedLine(std::string_view id);
std::string ListenEndLine(std::string_view id);
// The notifications/cancelled that follows the answer on standard
// input/output, where a server tearing a subscription down also cancels
// its request.
std::string ListenCancelledLine(std::string_view id);

// The -32001 answer to a listen request when the cap is reached.
RpcError TooManyListeners();

// Where one listener's messages go. No call may block or call back into
// the hub: they are made under its lock, which keeps them in order.
class ListenStream {
 public:
  virtual ~ListenStream() = default;
  // One message of the subscription.
  virtual void Send(std::string line) = 0;
  // Tells intermediaries a quiet stream is still in use; nothing where none
  // is needed.
  virtual void KeepAlive() {}
  // The graceful end: line (the listen request's answer), then the stream
  // closes.
  virtual void End(std::string line) = 0;
};

class Subscriptions : public ToolSink {
 public:
  struct Options {
    size_t max_listeners = 1000;  // open at once; more are refused
    // A listener that has been sent no notice this long is ended, with the
    // listen request's answer: a client still there opens another.
    std::chrono::milliseconds idle{std::chrono::minutes(30)};
    // A stream that has carried nothing this long gets a keep-alive.
    std::chrono::milliseconds keep_alive{std::chrono::seconds(15)};
    // Changes this close together make one notice: a renamed tool is added
    // under its new name and removed under its old one.
    std::chrono::milliseconds settle{std::chrono::milliseconds(100)};
  };

  // A hub whose tool list is the tools `tools` makes for it, kept up to
  // date through it, as the stateless revision lists them. Its thread runs
  // from the first Open until Stop or destruction.
  Subscriptions(const SessionFactory& tools, Options options);
  ~Subscriptions() override;
  Subscriptions(const Subscriptions&) = delete;
  Subscriptions& operator=(const Subscriptions&) = delete;

  // ToolSink: the tools made for the hub change its list. Safe from any
  // thread.
  void AddTools(std::vector<ServerTool> tools) override;
  void DeleteTools(const std::vector<std::string>& names) override;

  // Opens a listener for the listen request of id `id`: acknowledges it on
  // stream first, then sends it what filter asks for. Returns its ticket;
  // 0, sending nothing, when max_listeners are open or the hub has stopped.
  uint64_t Open(std::string id, ListenFilter filter, std::shared_ptr<ListenStream> stream);
  // Forgets the listener of ticket, sending nothing more (its client went
  // away or cancelled it). Nothing for a ticket no longer open.
  void Close(uint64_t ticket);
  bool IsOpen(uint64_t ticket) const;
  // Ends every open listener gracefully.
  void EndAll();
  // Ends the listener of ticket gracefully, if it is open.
  void End(uint64_t ticket);
  // Ends every listener gracefully and the hub's thread; nothing is opened
  // after. Idempotent.
  void Stop();

  size_t size() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Listener {
    std::string id;
    ListenFilter filter;
    std::shared_ptr<ListenStream> stream;
    Clock::time_point last_notice;  // or when it opened
    Clock::time_point last_sent;    // anything, keep-alives included
  };

  void Changed();
  void Run();
  // What the thread does when it wakes at now. Need mu_.
  void NoticeChange(Clock::time_point now);
  void Tend(Clock::time_point now);
  size_t ListDigest() const;

  const ToolFields fields_;
  const Options options_;
  ToolRegistry tools_;
  std::unique_ptr<SessionTools> made_;  // released first when the hub goes

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<uint64_t, Listener> listeners_;  // guarded by mu_
  uint64_t last_ticket_ = 0;                // guarded by mu_
  size_t digest_ = 0;                       // of the list last told; guarded by mu_
  bool changed_ = false;                    // since the digest; guarded by mu_
  Clock::time_point changed_at_;            // guarded by mu_
  bool stopped_ = false;                    // guarded by mu_
  std::thread thread_;                      // started by the first Open, under mu_
};

}  // namespace korvel::mcp
