#include "metatools/backend.h"

#include <algorithm>

#include "metatools/facade.h"
#include "metatools/table.h"
#include "util/log.h"

namespace korvel::metatools {

using catalog::BuildOperationIndex;
using catalog::OperationIndex;

namespace {

// Logs each operation given a derived name in after but not in before, so
// that a description read again with the same clash logs nothing new.
void LogNewRenames(const OperationIndex& before, const OperationIndex& after) {
  for (const catalog::Renamed& renamed : after.renamed) {
    if (std::find(before.renamed.begin(), before.renamed.end(), renamed) == before.renamed.end()) {
      Log(catalog::RenamedLine(renamed));
    }
  }
}

// Logs the warning of each filter rule that matches nothing in after but
// matched something in before: a description read again every 10 s warns
// only when it changed that.
void LogNewUnmatched(const OperationIndex& before, const OperationIndex& after) {
  for (const std::string& line : after.unmatched_rules) {
    if (std::ranges::find(before.unmatched_rules, line) == before.unmatched_rules.end()) Log(line);
  }
}

// Split under KORVEL_READ_ONLY offers readOperation alone, and every text
// that names the calling tools says so.
FacadeOptions Settled(FacadeOptions options) {
  if (options.calls == CallTools::kSplit && options.filter.read_only) {
    options.calls = CallTools::kSplitReads;
  }
  return options;
}

}  // namespace

Backend::Backend(std::shared_ptr<const dispatcher::Dispatcher> disp, FacadeOptions options)
    : disp_(std::move(disp)),
      options_(Settled(std::move(options))),
      operation_index_(BuildOperationIndex({})),
      read_from_(std::make_shared<const std::string>()) {}

std::shared_ptr<Backend> Backend::New(std::shared_ptr<const dispatcher::Dispatcher> disp,
                                      FacadeOptions options) {
  return std::shared_ptr<Backend>(new Backend(std::move(disp), std::move(options)));
}

void Backend::Update(std::vector<specloader::ToolSpec> specs, std::string read_from) {
  std::shared_ptr<const OperationIndex> index =
      BuildOperationIndex(std::move(specs), MetaToolNames(), options_.categories, options_.filter);
  std::shared_ptr<const OperationIndex> before = operation_index_.Load();
  LogNewRenames(*before, *index);
  LogFilterOutcome(*before, *index);
  // Before the index: a handler that sees it empty then also sees where it
  // was read.
  read_from_.Store(std::make_shared<const std::string>(std::move(read_from)));
  operation_index_.Store(index);
  std::vector<std::shared_ptr<Facade>> live;
  {
    std::lock_guard lock(mu_);
    live.reserve(facades_.size());
    for (const auto& [key, weak] : facades_) {
      if (auto facade = weak.lock()) live.push_back(std::move(facade));
    }
  }
  // Outside the lock: a facade released here detaches itself.
  for (const auto& facade : live) facade->Refresh(*index);
  // After the publish: a query that comes before the words are indexed
  // waits for this build rather than starting its own.
  if (words_builder_.joinable()) words_builder_.join();
  if (!index->names.empty()) words_builder_ = std::jthread([index] { index->Words(); });
}

void Backend::FinishWords() {
  if (words_builder_.joinable()) words_builder_.join();
}

void Backend::ExpectFirstLoad(std::chrono::milliseconds wait) {
  std::lock_guard lock(first_load_->mu);
  first_load_->pending = true;
  first_load_->wait = wait;
}

void Backend::FirstLoadOver() {
  {
    std::lock_guard lock(first_load_->mu);
    first_load_->pending = false;
  }
  first_load_->cv.notify_all();
}

void Backend::WaitForFirstLoad(const Context& ctx) const {
  std::unique_lock lock(first_load_->mu);
  if (!first_load_->pending) return;
  lock.unlock();
  ctx.OnCancel([gate = first_load_] {
    // Under the mutex, so that the waiter is either before its test of
    // cancelled() or already waiting.
    std::lock_guard held(gate->mu);
    gate->cv.notify_all();
  });
  lock.lock();
  first_load_->cv.wait_for(lock, first_load_->wait,
                           [&] { return !first_load_->pending || ctx.cancelled(); });
}

void Backend::LogFilterOutcome(const OperationIndex& before, const OperationIndex& after) {
  if (!options_.filter.active()) return;
  LogNewUnmatched(before, after);
  const size_t kept = after.names.size();
  if (first_update_ || kept != before.names.size() || after.described != before.described) {
    Log("filters keep " + std::to_string(kept) + " of " + std::to_string(after.described) +
        " operations");
  }
  first_update_ = false;
}

void Backend::Attach(const std::shared_ptr<Facade>& facade) {
  std::lock_guard lock(mu_);
  facades_.emplace(facade.get(), facade);
}

void Backend::Detach(const Facade* facade) {
  std::lock_guard lock(mu_);
  facades_.erase(facade);
}

}  // namespace korvel::metatools
