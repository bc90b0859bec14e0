// What a request of a stateless revision carries in its params' _meta (the
// version it speaks and the client's capabilities), and the refusal of one
// that lacks it or names a version not spoken. The same rules hold on
// every transport; HTTP also answers with the status the refusal names.
#pragma once

#include <expected>
#include <string>

#include "mcp/jsonrpc.h"
#include "mcp/revision.h"

namespace korvel::mcp {

// A request refused before any handler sees it: the JSON-RPC error line
// (carrying the request's id) and the HTTP status it is answered with.
struct Refusal {
  int http_status = 400;
  std::string line;
};

// Whether msg belongs to the stateless era by its body alone: its _meta
// names a version, or it is server/discover, which only that era has.
bool NamesStatelessEra(const Message& msg);

// The stateless revision that serves msg, or its refusal: -32602 when
// params._meta lacks io.modelcontextprotocol/protocolVersion or
// io.modelcontextprotocol/clientCapabilities (or either has the wrong
// type), -32022 with the versions spoken when it names a version that is
// no stateless revision of ours.
std::expected<const Revision*, Refusal> StatelessRevision(const Message& msg);

}  // namespace korvel::mcp
