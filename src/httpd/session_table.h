// The open sessions of the HTTP endpoint by id, with a cap on how many may
// be open and the rule that a session unused for too long is ended. Used
// on the network thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "httpd/client_session.h"

namespace korvel::httpd {

class SessionTable {
 public:
  // Makes a started session for a new id.
  using Factory = std::function<std::shared_ptr<ClientSession>(std::string id)>;

  SessionTable(size_t max_sessions, std::chrono::seconds idle, Factory make)
      : max_sessions_(max_sessions), idle_(idle), make_(std::move(make)) {}
  ~SessionTable() { EndAll(); }

  // A new session under a fresh random id; null when max_sessions are open.
  std::shared_ptr<ClientSession> Create();
  // The open session of that id, marked used at now; null if none.
  std::shared_ptr<ClientSession> Find(const std::string& id,
                                      std::chrono::steady_clock::time_point now);
  // Ends and forgets the session of that id; false if none was open.
  bool Remove(const std::string& id);
  // Ends every session unused since now - idle whose event stream is not
  // open; returns how many.
  size_t EndIdle(std::chrono::steady_clock::time_point now);
  void EndAll();

  size_t size() const { return sessions_.size(); }

 private:
  const size_t max_sessions_;
  const std::chrono::seconds idle_;
  const Factory make_;
  std::unordered_map<std::string, std::shared_ptr<ClientSession>> sessions_;
};

}  // namespace korvel::httpd
