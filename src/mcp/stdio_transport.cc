#include "mcp/stdio_transport.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <string>

namespace korvel::mcp {

namespace {

// Lines are read in pieces of this size, so that an overlong one is known
// as such before it is held whole.
constexpr std::streamsize kChunk = 1 << 16;

}  // namespace

StdioTransport::StdioTransport(std::istream& in, std::ostream& out, std::size_t max_line_bytes,
                               std::size_t notification_queue)
    : in_(in),
      max_line_bytes_(max_line_bytes),
      notifier_([this](std::string_view line) { return writer_.WriteLine(line); },
                notification_queue) {
  in_.tie(nullptr);
  writer_.Attach(out);
  notifier_.Start();
}

Result<StdioTransport::Got> StdioTransport::NextLine(std::string& line, char* chunk) {
  line.clear();
  bool overlong = false;
  for (;;) {
    try {
      in_.getline(chunk, kChunk);
    } catch (const std::exception& e) {
      return Fail(e.what());
    }
    if (in_.bad()) return Fail("input stream failed");
    // The input ended before a "\n": the line is incomplete.
    if (in_.eof()) return Got::kEnd;
    // Without failbit the "\n" ended the piece (and is counted by gcount);
    // with it the piece filled the chunk and the line goes on.
    const bool ended = !in_.fail();
    if (!ended) in_.clear();
    const size_t got = static_cast<size_t>(in_.gcount()) - (ended ? 1 : 0);
    if (!overlong && got > max_line_bytes_ - line.size()) {
      overlong = true;
      std::string().swap(line);
    }
    if (!overlong) line.append(chunk, got);
    if (ended) return overlong ? Got::kOverlong : Got::kLine;
  }
}

Result<void> StdioTransport::Read(const MessageHandler& handle) {
  std::string line;
  auto chunk = std::make_unique<char[]>(kChunk);
  for (;;) {
    Result<Got> got = NextLine(line, chunk.get());
    if (!got) return Fail(got.error());
    if (*got == Got::kEnd) return {};
    // Only an empty line is skipped: one of white space holds no JSON and is
    // answered like any other line that is not JSON.
    if (*got == Got::kLine && line.empty()) continue;
    if (!handle(*got == Got::kOverlong ? kOverlongLine : std::string_view(line))) return {};
  }
}

Result<void> StdioTransport::Send(Outgoing message, const std::function<void()>& before) {
  if (message.is_notification() && !before) {
    notifier_.Post(std::move(message.line));
    return {};
  }
  return writer_.WriteLine(message.line, before);
}

void StdioTransport::Close() {
  notifier_.Abandon();
  writer_.Close();
  // The notification thread has nothing more to write: it ends now, not
  // with the transport, which a reader still blocked on the input may keep
  // until the process exits.
  notifier_.Stop(/*drain=*/false);
}

void ReadStandardInputBlocking() {
  const int flags = fcntl(STDIN_FILENO, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK)) (void)fcntl(STDIN_FILENO, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace korvel::mcp
