// The transport under one MCP session served over HTTP. Nothing is read:
// the endpoint pushes each POSTed message into the session. What the
// session sends is routed on the network thread: an answer to the open
// POST that asked for it, a notification to the session's GET event
// stream (or kept, a few at most, until one opens).
//
// Events of a stream carry ids, "<stream>-<sequence>", so that a client
// that lost a stream can reconnect with the id of the last event it saw
// (Last-Event-ID) and be sent what came after. Stream 0 is the session's
// GET stream; each POST answered as an event stream is a stream of its
// own, numbered from 1, whose one event is the answer.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "httpd/replay_budget.h"
#include "mcp/jsonrpc.h"
#include "mcp/transport.h"

namespace korvel::httpd {

// Where a client left a stream: the parts of a Last-Event-ID.
struct EventPosition {
  uint64_t stream = 0;
  uint64_t sequence = 0;
};
// Reads "<stream>-<sequence>"; nullopt for anything else.
std::optional<EventPosition> ParseEventId(std::string_view id);
std::string EventId(uint64_t stream, uint64_t sequence);

class RoutingTransport : public mcp::Transport,
                         public std::enable_shared_from_this<RoutingTransport> {
 public:
  // Receives one outgoing message on the network thread.
  using Sink = std::function<void(std::string message)>;
  // Writes one event of a stream: its id and its data.
  using EventWriter = std::function<void(const std::string& id, const std::string& data)>;

  // The GET stream's number in event ids.
  static constexpr uint64_t kGetStream = 0;

  // Routes on executor, which must run on one thread (the network thread).
  // Answers kept for replay count against budget (shared by the server's
  // sessions); without one, against the per-session limits alone.
  explicit RoutingTransport(boost::asio::any_io_executor executor,
                            std::shared_ptr<ReplayBudget> budget = nullptr);
  ~RoutingTransport() override;

  // Returns at once: messages are pushed, not read.
  Result<void> Read(const MessageHandler& handle) override;
  // Hands message to the network thread, which routes it by what it
  // answers; never waits and never fails. Safe from any thread.
  Result<void> Send(mcp::Outgoing message, const std::function<void()>& before = nullptr) override;
  void Close() override;
  // A request of the server's own goes on the event stream of the POST
  // whose answer it waits for, when that POST is answered as one, else on
  // the session's GET stream; it is carried only when one of them is open.
  // Either way its event carries no id: the answer stays the event a
  // client resumes from.
  bool CarriesRequests(mcp::Channel during) const override;

  // The rest is for the network thread only.

  // Opens a channel for the request whose id is `id` (as compact JSON
  // text): the answer the session sends on it goes to sink. Returns the
  // channel, to hand to the session with the request. Each request has a
  // channel of its own, so two requests with the same id never get each
  // other's answer.
  mcp::Channel Expect(const std::string& id, Sink sink);
  // Calls every expecting sink with an empty message, meaning that no
  // answer will come (the session has ended), and forgets them; ends the
  // answer streams that are being written.
  void AbandonExpected();
  // Answers every request still waiting with error (a JSON-RPC error
  // answer carrying its id), as if the session had sent it; returns how
  // many.
  size_t FailExpected(const mcp::RpcError& error);
  // Whether a request of the session still waits for its answer.
  bool AwaitsAnswers() const { return !expected_.empty(); }
  // When the last answer was routed (the epoch before the first).
  std::chrono::steady_clock::time_point last_answered() const { return last_answered_; }

  // The GET stream. Notifications go to writer from now on: first those
  // kept after `after` (a Last-Event-ID's sequence), or without it those
  // no stream has carried yet. end is how EndStream finishes the stream.
  void OpenStream(EventWriter writer, std::function<void()> end,
                  std::optional<uint64_t> after = std::nullopt);
  // Forgets the stream without finishing it (it has gone away).
  void CloseStream();
  // Finishes the open stream, if any, and forgets it.
  void EndStream();
  bool HasStream() const { return stream_ != nullptr; }
  // The id of the event after which OpenStream(…, after) starts: a
  // priming event with it lets a client cut off at once resume from there.
  std::string StreamStartId(std::optional<uint64_t> after) const;

  // A new answer stream for the request whose id is `id`: returns its
  // number and the channel its answer comes on (as Expect).
  struct AnswerRoute {
    uint64_t stream;
    mcp::Channel channel;
  };
  AnswerRoute StreamAnswer(const std::string& id);
  bool KnowsAnswer(uint64_t stream) const { return answers_.contains(stream); }
  // Writes the answer stream's events after `after` to writer, now and as
  // they come; end finishes the stream once the answer is written. A
  // writer already attached is finished first. Returns a ticket for
  // DetachAnswer; 0, doing nothing, when the stream is not known.
  uint64_t AttachAnswer(uint64_t stream, uint64_t after, EventWriter writer,
                        std::function<void()> end);
  // The writer of that ticket has gone away; the answer is kept for a
  // client that reconnects.
  void DetachAnswer(uint64_t stream, uint64_t ticket);
  // Whether the answer of stream is kept for replay.
  bool KeepsAnswer(uint64_t stream) const;
  // Drops the kept answer of stream, if it is kept: a reconnection asking
  // for it is then served as one for a stream not known.
  void ForgetAnswer(uint64_t stream);

 private:
  struct Event {
    uint64_t sequence;
    std::string data;
    bool carried;  // written to a stream
  };
  struct AnswerStream {
    std::optional<std::string> answer;  // event 1, once it has come
    EventWriter writer;
    std::function<void()> end;
    uint64_t ticket = 0;
  };

  void Route(mcp::Outgoing message);
  // A request of the server's own, asked while the request on channel waits.
  void Ask(mcp::Channel channel, std::string message);
  // The request on channel is answered, or will never be.
  void Unstream(mcp::Channel channel);
  void Notify(std::string message);
  void Answer(uint64_t stream, std::string message);
  void ForgetOldAnswers();
  // Takes a kept answer out of the count of kept ones.
  void Released(size_t bytes);

  static constexpr size_t kKeptNotifications = 16;

  const boost::asio::any_io_executor executor_;
  const std::shared_ptr<ReplayBudget> budget_;  // may be null
  const ReplayLimits limits_;
  std::mutex mu_;  // orders Send's callers; guards closed_
  bool closed_ = false;

  // A request waiting for its answer.
  struct Expected {
    std::string id;  // to answer it with when the session cannot
    Sink sink;
  };

  // Network thread only.
  std::map<mcp::Channel, Expected> expected_;
  mcp::Channel last_channel_ = mcp::kOnlyChannel;
  std::chrono::steady_clock::time_point last_answered_;
  EventWriter stream_;
  std::function<void()> end_stream_;
  std::deque<Event> notifications_;  // the last few, numbered
  uint64_t last_notification_ = 0;
  std::map<uint64_t, AnswerStream> answers_;
  std::deque<uint64_t> answered_;  // answered streams, oldest first
  size_t answered_bytes_ = 0;
  uint64_t last_answer_stream_ = 0;
  uint64_t last_ticket_ = 0;

  // What CarriesRequests reads from other threads: the answer stream of
  // each channel whose request waits for its answer on one, and whether
  // the GET stream is open. Written on the network thread.
  mutable std::mutex routes_mu_;
  std::map<mcp::Channel, uint64_t> streamed_;
  bool stream_open_ = false;
};

}  // namespace korvel::httpd
