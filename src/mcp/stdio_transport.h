// The transport over a pair of streams: one JSON-RPC message per line,
// standard input and output in the binary, in-memory streams in tests.
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

#include "mcp/line_writer.h"
#include "mcp/notifier.h"
#include "mcp/transport.h"

namespace korvel::mcp {

// The longest line read by default: 16 MB.
inline constexpr std::size_t kDefaultMaxLineBytes = std::size_t{16} << 20;

// How many notifications wait to be written by default.
inline constexpr std::size_t kDefaultNotificationQueue = 100;

// What a line over the limit is handed on as.
inline constexpr std::string_view kOverlongLine = "(line over the length limit)";

class StdioTransport : public Transport {
 public:
  // in and out must stay live until Close() has returned and no Read is in
  // progress. Unties in from any output stream (std::cin is tied to
  // std::cout): a tied output is flushed before every read, on the reading
  // thread and outside the writer's lock, which with an unsynchronised
  // buffer such as std::cout's races the senders and can send a line twice.
  // A line longer than max_line_bytes (its "\n" not counted) is never held
  // whole: it is read in chunks and skipped to its end. Notifications are
  // written by a thread of their own, from a queue of notification_queue
  // (one that finds it full is dropped: a client that far behind re-lists
  // its tools anyway).
  StdioTransport(std::istream& in, std::ostream& out,
                 std::size_t max_line_bytes = kDefaultMaxLineBytes,
                 std::size_t notification_queue = kDefaultNotificationQueue);

  // Reads "\n"-terminated lines; an empty line is skipped, and a last line
  // without "\n" is dropped as incomplete. A line over the limit is handed
  // on as kOverlongLine, which is not JSON, so that it is answered as any
  // unparsable line is. Fails with the stream's exception text, or "input
  // stream failed" when the stream goes bad.
  Result<void> Read(const MessageHandler& handle) override;
  // Writes message and "\n", then flushes; fails with "output stream
  // failed" (the stream's state is cleared so a later message may get out).
  // A notification is queued for the notification thread instead.
  Result<void> Send(Outgoing message, const std::function<void()>& before = nullptr) override;
  // Waits for the queued notifications to be written.
  void Flush() override { notifier_.Stop(/*drain=*/true); }
  // Drops the queued notifications, closes the output and ends the
  // notification thread.
  void Close() override;

 private:
  enum class Got { kLine, kOverlong, kEnd };
  // Reads the next line into line (its "\n" dropped), through chunk (kChunk
  // bytes); an overlong line leaves line empty. kEnd: the input ended, an
  // incomplete last line with it. Fails as Read does.
  Result<Got> NextLine(std::string& line, char* chunk);

  std::istream& in_;
  const std::size_t max_line_bytes_;
  LineWriter writer_;
  Notifier notifier_;  // after writer_, which it writes to
};

// Clears O_NONBLOCK on standard input. A host may hand it over
// non-blocking (its own end of a shared pipe, say); every read would then
// fail as soon as no line is waiting, and serving would end at once.
void ReadStandardInputBlocking();

}  // namespace korvel::mcp
