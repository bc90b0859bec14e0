// The one serialised writer of the server's output: every message goes out as
// one whole line under a mutex and is flushed at once, so answers from worker
// threads and notifications never interleave on the output.
#pragma once

#include <chrono>
#include <condition_variable>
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

  // Drops every line written from now on. Waits up to `wait` for a write in
  // progress, so that once Close returns the stream is no longer touched and
  // its owner may destroy it; a stuck output (a peer that stopped reading)
  // holds up shutting down for no longer than that.
  void Close(std::chrono::milliseconds wait = kCloseWait);

  // Whether Close has begun: lines written from now on are dropped.
  bool closed();

  static constexpr std::chrono::milliseconds kCloseWait{2000};

 private:
  // Marks a write as begun; false, beginning nothing, once closed.
  bool BeginWrite();
  void EndWrite();

  std::mutex mu_;                // held for a whole line: lines never interleave
  std::ostream* out_ = nullptr;  // guarded by mu_
  // Close waits on these rather than on mu_, so it can give up on a stuck
  // write after its bound.
  std::mutex state_mu_;
  std::condition_variable state_cv_;
  bool closed_ = false;   // guarded by state_mu_
  bool writing_ = false;  // guarded by state_mu_
};

}  // namespace korvel::mcp
