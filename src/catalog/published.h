// A shared pointer that one task replaces while others read it: the way the
// current operation index is published to the tool handlers.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace korvel::catalog {

// Load and Store are atomic with respect to each other. The lock is held
// only to copy or swap the pointer, never while the pointee is built, used
// or destroyed. (std::atomic<std::shared_ptr> of our standard library is a
// spin lock of the same cost whose load releases it with relaxed ordering,
// which ThreadSanitizer rightly reports as a race.)
template <typename T>
class Published {
 public:
  explicit Published(std::shared_ptr<T> initial) : ptr_(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  std::shared_ptr<T> Load() const {
    std::lock_guard lock(mu_);
    return ptr_;
  }

  // Publishes next; the previous value is released after the lock.
  void Store(std::shared_ptr<T> next) {
    {
      std::lock_guard lock(mu_);
      ptr_.swap(next);
    }
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<T> ptr_;
};

}  // namespace korvel::catalog
