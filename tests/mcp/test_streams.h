// In-memory streams for driving an mcp::Server from a test: an input the test
// feeds while the server runs (reads block until data arrives or the input is
// closed), and an output that records every line and can hold writers up.
#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <istream>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mcp/server.h"

namespace korvel::testing {

class ChannelIn : public std::istream {
 public:
  ChannelIn() : std::istream(&buf_) {}
  void Send(std::string_view data) { buf_.Append(data, false); }
  void SendLine(std::string_view line) { buf_.Append(std::string(line) + "\n", false); }
  // The reader sees the end of the input once it has read what was sent.
  void Close() { buf_.Append({}, true); }

 private:
  class Buf : public std::streambuf {
   public:
    void Append(std::string_view data, bool close) {
      std::lock_guard<std::mutex> lock(mu_);
      pending_ += data;
      closed_ = closed_ || close;
      cv_.notify_all();
    }

   protected:
    int_type underflow() override {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return !pending_.empty() || closed_; });
      if (pending_.empty()) return traits_type::eof();
      current_.swap(pending_);
      pending_.clear();
      setg(current_.data(), current_.data(), current_.data() + current_.size());
      return traits_type::to_int_type(current_[0]);
    }

   private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::string pending_;  // guarded by mu_
    bool closed_ = false;  // guarded by mu_
    std::string current_;  // the get area; touched by the reading thread only
  };
  Buf buf_;
};

class CaptureOut : public std::ostream {
 public:
  CaptureOut() : std::ostream(&buf_) {}

  // The complete lines written so far, without their "\n".
  std::vector<std::string> Lines() { return buf_.Lines(); }
  // Waits until at least n complete lines exist. The timeout is only a
  // safety net against a hung test; returns false when it expires.
  bool WaitForLines(size_t n, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    return buf_.WaitFor(timeout, [&](const Buf& b) { return b.lines_ >= n; });
  }
  // From now on, writers block until Release().
  void Hold() { buf_.SetHeld(true); }
  void Release() { buf_.SetHeld(false); }
  // Waits until a writer is blocked by Hold().
  bool WaitHeld(std::chrono::seconds timeout = std::chrono::seconds(20)) {
    return buf_.WaitFor(timeout, [](const Buf& b) { return b.blocked_ > 0; });
  }
  // Makes every later write fail (the stream goes bad), as a closed pipe would.
  void FailWrites() { buf_.SetFail(); }

 private:
  class Buf : public std::streambuf {
   public:
    std::vector<std::string> Lines() {
      std::lock_guard<std::mutex> lock(mu_);
      std::vector<std::string> out;
      size_t start = 0;
      for (size_t nl; (nl = text_.find('\n', start)) != std::string::npos; start = nl + 1) {
        out.push_back(text_.substr(start, nl - start));
      }
      return out;
    }
    template <typename Pred>
    bool WaitFor(std::chrono::seconds timeout, Pred pred) {
      std::unique_lock<std::mutex> lock(mu_);
      return cv_.wait_for(lock, timeout, [&] { return pred(*this); });
    }
    void SetHeld(bool held) {
      std::lock_guard<std::mutex> lock(mu_);
      held_ = held;
      cv_.notify_all();
    }
    void SetFail() {
      std::lock_guard<std::mutex> lock(mu_);
      fail_ = true;
    }

    size_t lines_ = 0;    // guarded by mu_
    size_t blocked_ = 0;  // guarded by mu_

   protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      std::unique_lock<std::mutex> lock(mu_);
      if (held_) {
        ++blocked_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return !held_; });
        --blocked_;
      }
      if (fail_) return 0;
      text_.append(s, static_cast<size_t>(n));
      for (std::streamsize i = 0; i < n; ++i) lines_ += s[i] == '\n';
      cv_.notify_all();
      return n;
    }
    int_type overflow(int_type c) override {
      if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
      char ch = traits_type::to_char_type(c);
      return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }

   private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::string text_;   // guarded by mu_
    bool held_ = false;  // guarded by mu_
    bool fail_ = false;  // guarded by mu_
  };
  Buf buf_;
};

// Runs server.Serve(in(), out()) on a thread of its own while the test feeds
// in() and watches out().
class ServeInBackground {
 public:
  // server must outlive this object.
  explicit ServeInBackground(mcp::Server& server)
      : server_(server), thread_([this] { result_ = server_.Serve(in_, out_); }) {}
  // Ends the input, waits for Serve, and for a reader left blocked in the
  // input by an interrupt, so that the input can go.
  ~ServeInBackground() {
    in_.Close();
    if (thread_.joinable()) thread_.join();
    server_.JoinReader();
  }

  // Ends the input and returns what Serve returned.
  Result<void> Finish() {
    in_.Close();
    return Wait();
  }
  // Waits for Serve to return by itself (after an interrupt, say).
  Result<void> Wait() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

  // What Serve reads and what it writes; both live as long as this object.
  ChannelIn& in() { return in_; }
  CaptureOut& out() { return out_; }

 private:
  mcp::Server& server_;
  ChannelIn in_;
  CaptureOut out_;
  Result<void> result_;
  std::thread thread_;  // last: starts once everything it uses exists
};

// Parses one output line; a line that is not JSON fails the calling test.
inline boost::json::value ParseLine(const std::string& line) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(line, ec);
  if (ec) ADD_FAILURE() << "output line is not JSON: " << line;
  return v;
}

}  // namespace korvel::testing
