// What every agent session of one server shares: the operation index built
// from the current API description, and the dispatcher (with its connection
// pool) that sends operation requests. The per-session state, loaded
// toolsets and failure counts, lives in each session's Facade (facade.h).
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "dispatcher/dispatcher.h"
#include "facade/operation_index.h"
#include "facade/published.h"
#include "specloader/tool_spec.h"

namespace korvel::facade {

class Facade;

class Backend {
 public:
  // A backend with an empty operation index and no sessions. disp must not
  // be null; it is shared with every call for the backend's lifetime.
  static std::shared_ptr<Backend> New(std::shared_ptr<const dispatcher::Dispatcher> disp);

  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Builds an operation index from specs and publishes it (handlers that
  // start later see it), then has every attached facade re-register its
  // loaded native tools from it. Called by one task at a time.
  void Update(std::vector<specloader::ToolSpec> specs);

  // The operation index currently published; never null.
  std::shared_ptr<const OperationIndex> operation_index() const { return operation_index_.Load(); }
  const std::shared_ptr<const dispatcher::Dispatcher>& dispatcher() const { return disp_; }

  // Facades attach themselves when made and detach when destroyed, so that
  // Update reaches every live session and none that has ended.
  void Attach(const std::shared_ptr<Facade>& facade);
  void Detach(const Facade* facade);

 private:
  explicit Backend(std::shared_ptr<const dispatcher::Dispatcher> disp);

  const std::shared_ptr<const dispatcher::Dispatcher> disp_;
  Published<const OperationIndex> operation_index_;  // never null

  std::mutex mu_;
  std::unordered_map<const Facade*, std::weak_ptr<Facade>> facades_;  // guarded by mu_
};

}  // namespace korvel::facade
