// What every agent session of one server shares: the operation index built
// from the current API description, and the dispatcher (with its connection
// pool) that sends operation requests. The per-session state, loaded
// toolsets and failure counts, lives in each session's Facade (facade.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "catalog/operation_index.h"
#include "catalog/published.h"
#include "dispatcher/dispatcher.h"
#include "metatools/options.h"
#include "specloader/tool_spec.h"
#include "util/context.h"

namespace korvel::metatools {

class Facade;

class Backend {
 public:
  // A backend with an empty operation index and no sessions. disp must not
  // be null; it is shared with every call for the backend's lifetime.
  static std::shared_ptr<Backend> New(std::shared_ptr<const dispatcher::Dispatcher> disp,
                                      FacadeOptions options = {});

  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Builds an operation index from specs, in which no operation's tool takes
  // a meta-tool's name, with the configured categories, of the operations
  // the filter offers; logs each operation newly given a derived name
  // (RenamedLine), and with a filter set, each rule that newly matches no
  // operation and "filters keep %d of %d operations" at the first update
  // and whenever those counts change; publishes the index (handlers that
  // start later see it),
  // then has every attached facade re-register its native tools from it
  // (Facade::Refresh). read_from is where the description was read, as the
  // log names it; the answers to an empty index name it. The index's word
  // index is then built on a thread of the backend's, so that neither the
  // publish nor the first query waits for it. Called by one task at a time.
  void Update(std::vector<specloader::ToolSpec> specs, std::string read_from = {});
  // Waits for the word index being built, if any. For the end of serving:
  // the backend may outlive main (a thread that outlives it holds it), and
  // a build still under way must not meet the process's teardown. Not at
  // the same time as Update.
  void FinishWords();

  // The first load of the description: from ExpectFirstLoad until
  // FirstLoadOver, WaitForFirstLoad blocks, each time for at most wait, so
  // that a request that needs the operations and comes while the server is
  // still reading them is answered from them. A backend that was never told
  // to expect a load does not wait.
  void ExpectFirstLoad(std::chrono::milliseconds wait);
  void FirstLoadOver();
  // Returns once the first load is over, wait has passed, or ctx is
  // cancelled, whichever comes first.
  void WaitForFirstLoad(const Context& ctx) const;

  // The operation index currently published; never null.
  std::shared_ptr<const catalog::OperationIndex> operation_index() const {
    return operation_index_.Load();
  }
  // Where the description was last read (Update's read_from); empty before
  // any was, and when Update was not told.
  std::shared_ptr<const std::string> read_from() const { return read_from_.Load(); }
  const std::shared_ptr<const dispatcher::Dispatcher>& dispatcher() const { return disp_; }
  const FacadeOptions& options() const { return options_; }

  // Facades attach themselves when made and detach when destroyed, so that
  // Update reaches every live session and none that has ended.
  void Attach(const std::shared_ptr<Facade>& facade);
  void Detach(const Facade* facade);

 private:
  Backend(std::shared_ptr<const dispatcher::Dispatcher> disp, FacadeOptions options);
  void LogFilterOutcome(const catalog::OperationIndex& before,
                        const catalog::OperationIndex& after);

  const std::shared_ptr<const dispatcher::Dispatcher> disp_;
  const FacadeOptions options_;
  catalog::Published<const catalog::OperationIndex> operation_index_;  // never null
  catalog::Published<const std::string> read_from_;                    // never null
  bool first_update_ = true;  // touched by Update only, one task at a time

  std::mutex mu_;
  std::unordered_map<const Facade*, std::weak_ptr<Facade>> facades_;  // guarded by mu_

  // Shared with the cancellation callbacks of the requests that wait, which
  // may run after the backend is gone.
  struct FirstLoad {
    std::mutex mu;
    std::condition_variable cv;
    bool pending = false;  // guarded by mu
    std::chrono::milliseconds wait{0};
  };
  const std::shared_ptr<FirstLoad> first_load_ = std::make_shared<FirstLoad>();

  // Builds the word index of the last published operation index; touched by
  // Update only. Last, so that it is joined before anything else goes.
  std::jthread words_builder_;
};

}  // namespace korvel::metatools
