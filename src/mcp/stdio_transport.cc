#include "mcp/stdio_transport.h"

#include <exception>
#include <string>

namespace korvel::mcp {

StdioTransport::StdioTransport(std::istream& in, std::ostream& out) : in_(in) {
  in_.tie(nullptr);
  writer_.Attach(out);
}

Result<void> StdioTransport::Read(const MessageHandler& handle) {
  std::string line;
  for (;;) {
    bool got = false;
    try {
      got = static_cast<bool>(std::getline(in_, line));
    } catch (const std::exception& e) {
      return Fail(e.what());
    }
    if (!got) {
      if (in_.bad()) return Fail("input stream failed");
      return {};
    }
    // getline reached the end without a "\n": the line is incomplete.
    if (in_.eof()) return {};
    // Only an empty line is skipped: one of white space holds no JSON and is
    // answered like any other line that is not JSON.
    if (line.empty()) continue;
    if (!handle(line)) return {};
  }
}

Result<void> StdioTransport::Send(std::string_view message, const std::function<void()>& before) {
  return writer_.WriteLine(message, before);
}

}  // namespace korvel::mcp
