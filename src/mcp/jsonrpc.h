// JSON-RPC 2.0 framing of the MCP layer: decodes one input line into a
// request, a notification or a response, or into the error answer the line
// deserves, and builds the output lines. JSON-RPC error codes live here only.
#pragma once

#include <boost/json.hpp>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel::mcp {

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
// Implementation-defined server error: the server stopped before the
// request was answered.
inline constexpr int kServerShuttingDown = -32000;
// Implementation-defined server error: too many calls wait their turn, so
// this one was refused without being started.
inline constexpr int kServerBusy = -32001;

// The JSON id written when a message's own id is unknown or absent.
inline constexpr std::string_view kNullId = "null";

struct RpcError {
  int code = 0;
  std::string message;
};

// One decoded input message.
struct Message {
  enum class Kind {
    kRequest,       // has a method and an id: gets exactly one answer
    kNotification,  // has a method, no id (or a null id): never answered
    kResponse,      // has no method but a result or error: an answer to us
  };
  Kind kind = Kind::kRequest;
  // The id as compact JSON text ("7", "\"a\""), kNullId when there is none;
  // a number exactly as the line spells it ("1e3", "99999999999999999999").
  std::string id;
  std::string method;
  boost::json::value params;  // null when absent
  // A response's "result"; null for an error answer (or a null result).
  boost::json::value result;
  // For a tools/call that came over HTTP: header fields (upstream name,
  // value) that its operation requests carry, forwarded from the client.
  std::vector<std::pair<std::string, std::string>> upstream_fields;
  // For a tools/call that came over HTTP with sign-in: the write scope the
  // caller's token lacks (CallerCredentials::missing_write_scope).
  std::string missing_write_scope;
};

// A line that cannot be served: the error to answer it with, and the id to
// answer with (kNullId when the id could not be read).
struct DecodeFailure {
  std::string id;
  RpcError error;
};

// Decodes one line. Fails with -32700 "Parse error" when the line is not JSON;
// -32700 "Failed to parse message" when it is JSON but not a message object
// (not an object, an id that is not a string or number, a method that is not
// a string, neither a method nor a result or error); -32600 "Invalid JSON-RPC
// version" when "jsonrpc" is not "2.0".
std::expected<Message, DecodeFailure> DecodeMessage(std::string_view line);

// {"jsonrpc":"2.0","id":<id>,"result":<result_json>}; result_json must be one
// valid compact JSON value.
std::string ResultLine(std::string_view id, std::string_view result_json);

// {"jsonrpc":"2.0","id":<id>,"error":{"code":<code>,"message":<message>}}.
std::string ErrorLine(std::string_view id, const RpcError& error);

// {"jsonrpc":"2.0","method":<method>}: a notification without parameters.
std::string NotificationLine(std::string_view method);

}  // namespace korvel::mcp
