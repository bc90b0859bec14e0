// The one error type of the system: a message plus the error it wraps, so
// "fetch %s: %w" chains read naturally while the cause stays retrievable.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace korvel {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // The full text: for a wrapped error, "prefix: " followed by the cause's text.
  const std::string& message() const { return message_; }
  // The error this one wraps, or null.
  const Error* cause() const { return cause_.get(); }

  // Returns a new error whose text is prefix + ": " + this error's text and
  // whose cause is this error.
  Error Wrap(std::string_view prefix) const {
    Error e;
    e.message_ = std::string(prefix) + ": " + message_;
    e.cause_ = std::make_shared<const Error>(*this);
    return e;
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

template <typename T>
using Result = std::expected<T, Error>;

// Shorthand for returning an error from a function returning Result<T>.
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace korvel
