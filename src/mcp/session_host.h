// The one place sessions are made, whichever transport serves them: a
// session host holds what every session of a server shares (serverInfo, the
// factory of each session's tools, the call options), and each session it
// makes is a protocol session with its own tools. Standard input/output
// serves one hosted session; HTTP one per client, and one per request that
// comes without a session. A new transport needs only a Transport and the
// host.
#pragma once

#include <memory>
#include <string>

#include "mcp/session.h"
#include "mcp/session_factory.h"
#include "mcp/subscriptions.h"

namespace korvel::mcp {

// One session made by a host: the protocol session and the tools made for
// it, which keep its tool list up to date until End.
class HostedSession {
 public:
  HostedSession(std::shared_ptr<Session> protocol, std::unique_ptr<SessionTools> tools)
      : protocol_(std::move(protocol)), tools_(std::move(tools)) {}
  // Ends the session if End has not.
  ~HostedSession() { End(); }
  HostedSession(HostedSession&&) = default;
  HostedSession& operator=(HostedSession&&) = delete;

  // The protocol session; shared with whoever must outlive this object (a
  // reading thread, say).
  Session& protocol() const { return *protocol_; }
  const std::shared_ptr<Session>& shared() const { return protocol_; }

  // The tools let go of the session first, so that a new description
  // arriving now changes nothing; then every running call's context is
  // cancelled and the queued calls are dropped. Idempotent; thread-safe
  // with the tools' own updates.
  void End();
  // Ends the session and gives its protocol session up, for the caller to
  // let go of where waiting for running calls does no harm; protocol() is
  // not to be used after.
  std::shared_ptr<Session> Take() {
    End();
    return std::move(protocol_);
  }

 private:
  std::shared_ptr<Session> protocol_;
  std::unique_ptr<SessionTools> tools_;  // null once released
};

struct SessionHost {
  std::string name;     // serverInfo
  std::string version;  // serverInfo
  SessionFactory tools;
  ServerOptions options;

  // A new session, not yet open, whose tool list is the tools made for it.
  HostedSession Make() const;
};

// host, with a hub for the listeners of subscriptions/listen whose tool
// list follows host.tools, unless it has one already or no tools to follow.
SessionHost WithSubscriptions(SessionHost host, Subscriptions::Options options = {});

}  // namespace korvel::mcp
