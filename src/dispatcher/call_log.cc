/*
 * Decides from the CallLog mode and the method whether a call gets a log line, and builds that
 * line from a CallRecord.
 */
#include "dispatcher/call_log.h"

namespace korvel::dispatcher {

bool Records(CallLog mode, std::string_view method) {
  switch (mode) {
    case CallLog::kOff:
      return false;
    case CallLog::kWrites:
      return method != "GET" && method != "HEAD";
    case CallLog::kCalls:
      break;
  }
  return true;
}

std::string CallLine(const CallRecord& record) {
  std::string line = "call ";
  // With no operation name the line starts directly with the method, as in "call GET /pets: 200 OK
  // in 12 ms".
  if (!record.operation.empty()) line.append(record.operation).push_back(' ');
  line.append(record.method).append(" ").append(record.path);
  line += ": " + record.outcome + " in " + std::to_string(record.duration.count()) + " ms";
  // One retry gives ", after 1 retry"; two give ", after 2 retries".
  if (record.retries > 0) {
    line +=
        ", after " + std::to_string(record.retries) + (record.retries == 1 ? " retry" : " retries");
  }
  if (!record.caller.empty()) line.append(", for ").append(record.caller);
  return line;
}

}  // namespace korvel::dispatcher
