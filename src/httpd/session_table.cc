#include "httpd/session_table.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "httpd/session_id.h"
#include "util/log.h"

namespace korvel::httpd {

std::shared_ptr<ClientSession> SessionTable::Create(Clock::time_point now, std::string subject) {
  // The sweep runs only now and then: a session that has expired since
  // makes room at once.
  if (sessions_.size() >= max_sessions_) EndIdle(now);
  if (sessions_.size() >= max_sessions_) return nullptr;
  std::string id = NewSessionId();
  std::shared_ptr<ClientSession> session = make_(id, std::move(subject));
  sessions_.emplace(std::move(id), session);
  return session;
}

std::shared_ptr<ClientSession> SessionTable::Find(const std::string& id, Clock::time_point now) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  it->second->Touch(now);
  return it->second;
}

SessionTable::Alone SessionTable::OpenAlone(std::string subject) {
  const uint64_t key = ++last_alone_;
  std::shared_ptr<ClientSession> session = make_("", std::move(subject));
  alone_.emplace(key, session);
  return {key, std::move(session)};
}

void SessionTable::EndAlone(uint64_t key) {
  auto it = alone_.find(key);
  if (it == alone_.end()) return;
  std::shared_ptr<ClientSession> session = std::move(it->second);
  alone_.erase(it);
  session->End();
}

bool SessionTable::Remove(const std::string& id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return false;
  it->second->End();
  sessions_.erase(it);
  return true;
}

size_t SessionTable::EndIdle(Clock::time_point now) {
  size_t ended = 0;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (Idle(*it->second, now)) {
      it->second->End();
      it = sessions_.erase(it);
      ++ended;
    } else {
      ++it;
    }
  }
  if (ended > 0) Log("http: ended " + std::to_string(ended) + " idle session(s)");
  return ended;
}

std::chrono::seconds SessionTable::UntilNextExpiry(Clock::time_point now) const {
  // A busy session's end is not known: then the idle time is as good a
  // guess as any.
  Clock::duration next = idle_;
  for (const auto& [id, session] : sessions_) {
    if (!session->Busy()) next = std::min(next, session->last_used() + idle_ - now);
  }
  auto seconds = std::chrono::ceil<std::chrono::seconds>(next);
  return std::max(seconds, std::chrono::seconds(1));
}

void SessionTable::EndAll() {
  // Ending a session of one request answers its request, which ends it
  // again through EndAlone: the tables are emptied before.
  auto sessions = std::exchange(sessions_, {});
  auto alone = std::exchange(alone_, {});
  for (auto& [id, session] : sessions) session->End();
  for (auto& [key, session] : alone) session->End();
}

void SessionTable::ForEach(const std::function<void(ClientSession&)>& fn) {
  for (auto& [id, session] : sessions_) fn(*session);
  // fn may answer a request alone, which ends its session: over a copy.
  std::vector<std::shared_ptr<ClientSession>> alone;
  for (auto& [key, session] : alone_) alone.push_back(session);
  for (auto& session : alone) fn(*session);
}

bool SessionTable::AwaitsAnswers() const {
  auto waits = [](const auto& entry) { return entry.second->transport().AwaitsAnswers(); };
  return std::ranges::any_of(sessions_, waits) || std::ranges::any_of(alone_, waits);
}

}  // namespace korvel::httpd
