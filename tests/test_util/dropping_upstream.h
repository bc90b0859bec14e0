// An upstream that drops requests: on each connection it answers the first
// few requests and reads the next one whole, then closes the connection
// without a byte of answer, as a server does that ends an idle keep-alive
// connection just as a request arrives on it. Records every request it read.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvel::testing {

class DroppingUpstream {
 public:
  // Listens on 127.0.0.1 at a random free port. Answers the first
  // `answered` requests of each connection, each with 200 and the JSON body
  // {}.
  explicit DroppingUpstream(int answered = 1);
  ~DroppingUpstream();
  DroppingUpstream(const DroppingUpstream&) = delete;
  DroppingUpstream& operator=(const DroppingUpstream&) = delete;

  std::string url() const;  // "http://127.0.0.1:PORT"
  // The request lines read so far ("POST /orders HTTP/1.1"), in order.
  std::vector<std::string> requests() const;

 private:
  void Accept();
  void Serve(int conn);

  const int answered_;
  int listen_fd_ = -1;
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<std::string> requests_;  // guarded by mu_
  std::vector<int> conns_;             // guarded by mu_
  std::vector<std::thread> threads_;   // guarded by mu_
  std::thread acceptor_;
};

}  // namespace korvel::testing
