// The record of operation calls: one log line per call saying which
// operation ran, how (method and path template), how it ended, how long it
// took and how often it was retried. It never holds an argument value, a
// query value, a body or a credential: only what the description states and
// what the API answered.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace korvel::dispatcher {

// Which calls get a line: none, every one, or those of methods other than
// GET and HEAD (the calls that may change something).
enum class CallLog { kOff, kCalls, kWrites };

// How one call went, as its log line tells it.
struct CallRecord {
  std::string_view operation;  // the operation's name; may be empty
  std::string_view method;
  std::string_view path;  // the path template, placeholders unfilled
  // The final answer's status code and reason ("200 OK"), or what kept it
  // from coming: "not sent", "no answer", "answer broken off".
  std::string outcome = "not sent";
  int retries = 0;
  std::chrono::milliseconds duration{0};
  std::string_view caller = {};  // CallerCredentials::caller; may be empty
};

// Whether mode asks for a line about a call of method.
bool Records(CallLog mode, std::string_view method);

// The line: "call NAME METHOD PATH: OUTCOME in N ms", followed by ", after
// N retries" when there were any and ", for CALLER" when the caller is
// known. The name is left out when empty.
std::string CallLine(const CallRecord& record);

}  // namespace korvel::dispatcher
