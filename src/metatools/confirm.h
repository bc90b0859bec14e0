// Confirmation before a call that KORVEL_CONFIRM names: which operations
// need it, and the gate that asks the person, once the request is built and
// before it is sent, and stops it unless they say yes.
#pragma once

#include "catalog/operation_index.h"
#include "dispatcher/dispatcher.h"
#include "mcp/tool.h"
#include "metatools/options.h"
#include "util/context.h"

namespace korvel::metatools {

// Whether a call of op needs the person's confirmation under mode.
bool NeedsConfirmation(ConfirmCalls mode, const catalog::Operation& op);

// The gate of a call of op under mode, asking through req's confirmer;
// null when the call needs no confirmation. It sets *stopped, when given,
// once it stops the request. ctx, req and stopped must outlive the
// dispatch.
dispatcher::SendGate ConfirmGate(ConfirmCalls mode, const catalog::Operation& op,
                                 const Context& ctx, const mcp::CallRequest& req,
                                 bool* stopped = nullptr);

}  // namespace korvel::metatools
