#include "mcp/line_writer.h"

namespace korvel::mcp {

void LineWriter::Attach(std::ostream& out) {
  std::lock_guard<std::mutex> lock(mu_);
  out_ = &out;
}

Result<void> LineWriter::WriteLine(std::string_view line, const std::function<void()>& before) {
  std::lock_guard<std::mutex> lock(mu_);
  if (before) before();
  if (!out_ || closed_.load(std::memory_order_acquire)) return {};
  bool failed = false;
  try {
    out_->write(line.data(), static_cast<std::streamsize>(line.size()));
    out_->put('\n');
    out_->flush();
    failed = !*out_;
  } catch (const std::exception&) {
    failed = true;  // a stream set to throw fails like any other
  }
  if (!failed) return {};
  out_->clear();
  return Fail("output stream failed");
}

}  // namespace korvel::mcp
