/*
 * A loopback HTTP server for tests. The constructor binds a listening socket and starts the
 * acceptor thread, which starts one Serve thread per connection. Serve reads each request through
 * its head and Content-Length body and records the request line under mu_. It answers 200 {} until
 * answered_ requests are done, then shuts the connection down without answering. The destructor
 * stops the acceptor first, then shuts down each connection and joins its thread.
 */
#include "test_util/dropping_upstream.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace korvel::testing {
namespace {

// The length the request head names, 0 when it names none.
size_t ContentLength(const std::string& head) {
  // The leading CRLF always matches, because the head begins with the request line. Only these two
  // spellings are looked for; any other gives 0.
  for (std::string_view name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
    size_t at = head.find(name);
    // strtoul skips the space after the colon, so "Content-Length: 17" gives 17.
    if (at != std::string::npos) return std::strtoul(head.c_str() + at + name.size(), nullptr, 10);
  }
  return 0;
}

}  // namespace

DroppingUpstream::DroppingUpstream(int answered) : answered_(answered) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // sin_port stays 0 from the zero-initialization, so the kernel picks a free port, and
  // getsockname reads it back for port_.
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "dropping upstream: cannot listen";
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

DroppingUpstream::~DroppingUpstream() {
  // Shutting down the listening socket makes accept fail, so Accept returns and the join can
  // finish.
  shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  close(listen_fd_);
  std::lock_guard<std::mutex> lock(mu_);
  // The shutdown ends the reads that Serve is blocked in so the joins can finish. The descriptors
  // are closed only after the joins.
  for (int conn : conns_) shutdown(conn, SHUT_RDWR);
  for (std::thread& t : threads_) t.join();
  for (int conn : conns_) close(conn);
}

std::string DroppingUpstream::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> DroppingUpstream::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void DroppingUpstream::Accept() {
  for (;;) {
    int conn = accept(listen_fd_, nullptr, nullptr);
    if (conn < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    conns_.push_back(conn);
    threads_.emplace_back([this, conn] { Serve(conn); });
  }
}

void DroppingUpstream::Serve(int conn) {
  static constexpr std::string_view kAnswer =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  std::string in;
  char buf[4096];
  for (int served = 0;; ++served) {
    size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = read(conn, buf, sizeof buf);
      if (n <= 0) return;
      in.append(buf, n);
    }
    // Example: a blank line starting at end = 100 and a length of 17 give size = 100 + 4 + 17 =
    // 121. The head passed on keeps the CRLF of its last header line.
    const size_t size = end + 4 + ContentLength(in.substr(0, end + 2));
    while (in.size() < size) {
      ssize_t n = read(conn, buf, sizeof buf);
      if (n <= 0) return;
      in.append(buf, n);
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(in.substr(0, in.find("\r\n")));
    }
    // Only this request's bytes are erased; bytes of a following request already read stay for the
    // next pass.
    in.erase(0, size);
    // served counts from 0. With answered_ = 1, the first request is answered, and the second is
    // read whole and recorded, then dropped unanswered.
    if (served == answered_) {
      shutdown(conn, SHUT_RDWR);  // closed without an answer
      return;
    }
    (void)!write(conn, kAnswer.data(), kAnswer.size());
  }
}

}  // namespace korvel::testing
