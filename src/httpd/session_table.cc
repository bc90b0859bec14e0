#include "httpd/session_table.h"

#include "httpd/session_id.h"

namespace korvel::httpd {

std::shared_ptr<ClientSession> SessionTable::Create() {
  if (sessions_.size() >= max_sessions_) return nullptr;
  std::string id = NewSessionId();
  std::shared_ptr<ClientSession> session = make_(id);
  sessions_.emplace(std::move(id), session);
  return session;
}

std::shared_ptr<ClientSession> SessionTable::Find(const std::string& id,
                                                  std::chrono::steady_clock::time_point now) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  it->second->Touch(now);
  return it->second;
}

bool SessionTable::Remove(const std::string& id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return false;
  it->second->End();
  sessions_.erase(it);
  return true;
}

size_t SessionTable::EndIdle(std::chrono::steady_clock::time_point now) {
  size_t ended = 0;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    ClientSession& s = *it->second;
    if (now - s.last_used() >= idle_ && !s.transport().HasStream()) {
      s.End();
      it = sessions_.erase(it);
      ++ended;
    } else {
      ++it;
    }
  }
  return ended;
}

void SessionTable::EndAll() {
  for (auto& [id, session] : sessions_) session->End();
  sessions_.clear();
}

}  // namespace korvel::httpd
