/*
 * Builds each hosted session as a protocol session whose tool list the factory's tools first seed
 * and then keep up to date; ending it releases those tools before interrupting it.
 */
#include "mcp/session_host.h"

namespace korvel::mcp {

void HostedSession::End() {
  // tools_ is null once released or moved from, so a second End, or a moved-from object's
  // destructor, does nothing.
  if (!tools_) return;
  tools_->Release();
  tools_.reset();
  if (protocol_) protocol_->Interrupt();
}

HostedSession SessionHost::Make() const {
  auto protocol = std::make_shared<Session>(name, version, options);
  std::unique_ptr<SessionTools> made = tools(*protocol);
  protocol->SetTools(made->Tools());
  return HostedSession(std::move(protocol), std::move(made));
}

SessionHost WithSubscriptions(SessionHost host, Subscriptions::Options options) {
  if (!host.options.subscriptions && host.tools) {
    host.options.subscriptions = std::make_shared<Subscriptions>(host.tools, options);
  }
  return host;
}

}  // namespace korvel::mcp
