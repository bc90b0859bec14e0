/*
 * Writes each line whole while holding mu_. state_mu_ separately tracks closed_ and writing_, so
 * Close can wait, for a bounded time, on a write in flight instead of blocking on mu_ behind a
 * stuck stream.
 */
#include "mcp/line_writer.h"

namespace korvel::mcp {

void LineWriter::Attach(std::ostream& out) {
  std::lock_guard<std::mutex> lock(mu_);
  out_ = &out;
}

void LineWriter::Close(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(state_mu_);
  closed_ = true;
  state_cv_.wait_for(lock, wait, [this] { return !writing_; });
}

bool LineWriter::closed() {
  std::lock_guard<std::mutex> lock(state_mu_);
  return closed_;
}

bool LineWriter::BeginWrite() {
  std::lock_guard<std::mutex> lock(state_mu_);
  if (closed_) return false;
  writing_ = true;
  return true;
}

void LineWriter::EndWrite() {
  {
    std::lock_guard<std::mutex> lock(state_mu_);
    writing_ = false;
  }
  state_cv_.notify_all();
}

Result<void> LineWriter::WriteLine(std::string_view line, const std::function<void()>& before) {
  std::lock_guard<std::mutex> lock(mu_);
  if (before) before();
  // out_ and closed_ are checked only after before() has run, so the hook's state change still
  // happens when the line itself is dropped.
  if (!out_ || !BeginWrite()) return {};
  bool failed = false;
  try {
    out_->write(line.data(), static_cast<std::streamsize>(line.size()));
    out_->put('\n');
    out_->flush();
    failed = !*out_;
  } catch (const std::exception&) {
    failed = true;  // a stream set to throw fails like any other
  }
  // Clearing the error bits lets the next WriteLine try again instead of finding the stream
  // permanently failed.
  if (failed) out_->clear();
  EndWrite();
  if (!failed) return {};
  return Fail("output stream failed");
}

}  // namespace korvel::mcp
