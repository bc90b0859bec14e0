// A strict fake of the upstream HTTP API for tests: a real HTTP server on
// 127.0.0.1 at a random port that records every request. Routes are matched
// by method and exact path; a request that matches no route fails the test.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace korvel::testing {

class FakeUpstream {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  struct Recorded {
    std::string method;
    std::string target;  // raw request target: path and query exactly as sent
    std::string path;    // target before '?'
    std::string query;   // target after '?', empty when none
    std::string body;
    httplib::Headers headers;
  };

  // Starts listening on 127.0.0.1 at a random free port.
  FakeUpstream();
  ~FakeUpstream();
  FakeUpstream(const FakeUpstream&) = delete;
  FakeUpstream& operator=(const FakeUpstream&) = delete;

  int port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:PORT"

  // Routes method + path (exact, before any query) to handler; replaces an
  // earlier route for the same pair.
  void Handle(const std::string& method, const std::string& path, Handler handler);
  // Serves body at GET /openapi.json with status 200.
  void SetDocument(std::string body, std::string content_type = "application/json");
  // Lets requests that match no route answer 404 instead of failing the test.
  void AllowUnexpected(bool allow);

  std::vector<Recorded> requests() const;
  void ClearRequests();
  // How many TCP connections the server accepted (distinct client ports).
  size_t connections() const;

  // Stops listening (connections are refused) and starts again on the same port.
  void Stop();
  void Start();

 private:
  void Listen(int port);
  void Route(const httplib::Request& req, httplib::Response& res);

  mutable std::mutex mu_;
  std::vector<std::pair<std::string, Handler>> routes_;  // key: "METHOD path"
  std::vector<Recorded> requests_;
  std::set<int> client_ports_;
  bool allow_unexpected_ = false;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace korvel::testing
