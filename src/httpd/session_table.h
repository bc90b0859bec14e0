// The open sessions of the HTTP endpoint by id, with a cap on how many may
// be open and the rule that a session unused for too long is ended. A
// session is never idle while a request of it awaits its answer or its
// event stream is open; its idle time counts from its last request or its
// last answer, whichever came later. Used on the network thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "httpd/client_session.h"

namespace korvel::httpd {

class SessionTable {
 public:
  using Clock = std::chrono::steady_clock;
  // Makes a started session for a new id, opened by subject (empty without
  // sign-in).
  using Factory =
      std::function<std::shared_ptr<ClientSession>(std::string id, std::string subject)>;

  SessionTable(size_t max_sessions, std::chrono::seconds idle, Factory make)
      : max_sessions_(max_sessions), idle_(idle), make_(std::move(make)) {}
  ~SessionTable() { EndAll(); }

  // A new session under a fresh random id. When max_sessions are open, the
  // sessions idle at now are ended first to make room; null when none was.
  std::shared_ptr<ClientSession> Create(Clock::time_point now = Clock::now(),
                                        std::string subject = "");
  // The open session of that id, marked used at now; null if none.
  std::shared_ptr<ClientSession> Find(const std::string& id, Clock::time_point now);
  // A session for one request that comes without one (a stateless
  // revision's, which stands alone), under the returned key and no id a
  // client can name; it is not idle before EndAlone, and does not count
  // against max_sessions (one per request in flight: the connection cap
  // bounds them).
  struct Alone {
    uint64_t key;
    std::shared_ptr<ClientSession> session;
  };
  Alone OpenAlone(std::string subject = "");
  // Ends and forgets the session of that key; nothing if none.
  void EndAlone(uint64_t key);
  // Ends and forgets the session of that id; false if none was open.
  bool Remove(const std::string& id);
  // Ends every session that is not busy and unused since now - idle, and
  // logs "http: ended N idle session(s)" when there were any; returns how
  // many.
  size_t EndIdle(Clock::time_point now);
  // How long after now a session may next be ended for being idle, in
  // whole seconds (at least 1): what a client turned away at the cap is
  // told to wait.
  std::chrono::seconds UntilNextExpiry(Clock::time_point now) const;
  void EndAll();

  // Calls fn for each open session, those of one request included.
  void ForEach(const std::function<void(ClientSession&)>& fn);
  // Whether a request of any session awaits its answer.
  bool AwaitsAnswers() const;

  // The sessions clients opened, not counting those of one request.
  size_t size() const { return sessions_.size(); }

 private:
  bool Idle(const ClientSession& s, Clock::time_point now) const {
    return !s.Busy() && now - s.last_used() >= idle_;
  }

  const size_t max_sessions_;
  const std::chrono::seconds idle_;
  const Factory make_;
  std::unordered_map<std::string, std::shared_ptr<ClientSession>> sessions_;
  std::unordered_map<uint64_t, std::shared_ptr<ClientSession>> alone_;
  uint64_t last_alone_ = 0;
};

}  // namespace korvel::httpd
