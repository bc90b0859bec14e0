// The one serialised writer of the server's output: every message goes out as
// one whole line under a mutex and is flushed at once, so answers from worker
// threads and notifications never interleave on the output.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <string_view>

#include "util/error.h"

namespace korvel::mcp {

class LineWriter {
 public:
  // Directs later lines to out, which must stay live until Close() returns
  // and no write is in progress.
  void Attach(std::ostream& out);

  // Writes line followed by "\n" and flushes. Lines written before Attach or
  // after Close are dropped without error. Fails when the stream fails; the
  // stream's state is then cleared so that a later line may still get out.
  // before, when given, runs under the writer's lock just ahead of the line,
  // so that a state change it makes and the line appear together to every
  // other writer.
  Result<void> WriteLine(std::string_view line, const std::function<void()>& before = nullptr);

  // Drops every line written from now on. Does not wait for a write in
  // progress, so that a stuck output cannot hold up shutting down.
  void Close() { closed_.store(true, std::memory_order_release); }

 private:
  std::mutex mu_;
  std::ostream* out_ = nullptr;  // guarded by mu_
  std::atomic<bool> closed_{false};
};

}  // namespace korvel::mcp
