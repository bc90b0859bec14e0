// Sends notifications from a thread of their own, so that whoever changes
// the tool list (a tool handler, the reconciler) never waits for an output
// that may block. Notifications wait in a bounded queue; one that finds it full is
// dropped, since a client that is that far behind re-lists its tools anyway.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "util/error.h"

namespace korvel::mcp {

class Notifier {
 public:
  // Sends one line to the client; a failure is logged as
  // "Error writing notification: %v".
  using Send = std::function<Result<void>(std::string_view line)>;

  Notifier(Send send, size_t capacity) : send_(std::move(send)), capacity_(capacity) {}
  ~Notifier() { Stop(/*drain=*/false); }
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Starts the sending thread. Call at most once.
  void Start();

  // Queues line for sending. Returns false, dropping it, when the queue is
  // full or the notifier has stopped.
  bool Post(std::string line);

  // Stops the sending thread and waits for it: with drain, after the queued
  // lines have been sent; otherwise they are dropped (a line being written
  // is finished first). Safe to call more than once.
  void Stop(bool drain);
  // Drops the queued lines and tells the sending thread to end, without
  // waiting for it (a line being written is finished; Stop joins).
  void Abandon();

 private:
  void Run();

  const Send send_;
  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;  // guarded by mu_
  bool stopping_ = false;          // guarded by mu_
  bool drain_ = false;             // guarded by mu_
  std::thread thread_;
};

}  // namespace korvel::mcp
