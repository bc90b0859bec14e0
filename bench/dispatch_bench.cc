// How much Dispatch costs on top of the HTTP exchange itself. Against
// loopback upstreams, for a small GET and for a POST with a 10 KB JSON body,
// with one caller and with five at once, it measures per-call latency and
// calls per second through Dispatch and through a bare reused libcurl handle
// making the same request, and prints the difference (p50, p99) together
// with the number of TCP connections each upstream accepted.
//
// Each caller alternates the two ways call by call, each against its own
// upstream, so both see the same machine load; calls per second are callers
// divided by the mean latency (a closed loop: each caller waits for its
// answer before the next call).
//
// Usage: dispatch_bench [calls per caller, default 2000]
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher/dispatcher.h"
#include "http/curl_client.h"
#include "util/json_text.h"

namespace {

using Clock = std::chrono::steady_clock;
using korvel::dispatcher::Dispatcher;

// A loopback upstream that answers every operation with a small JSON object
// and counts the connections it accepts.
class Upstream {
 public:
  Upstream() {
    server_.set_keep_alive_max_count(1'000'000);
    server_.set_keep_alive_timeout(60);
    server_.set_tcp_nodelay(true);
    auto answer = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        ports_.insert(req.remote_port);
      }
      // With a charset the server library does not compress the answer, so
      // its compressor does not dominate the figures.
      res.set_content(R"({"id":"42","ok":true,"name":"widget"})",
                      "application/json; charset=utf-8");
    };
    server_.Get("/items/42", answer);
    server_.Post("/items", answer);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Upstream() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  size_t TakeConnections() {
    std::lock_guard<std::mutex> lock(mu_);
    size_t n = ports_.size();
    ports_.clear();
    return n;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::set<int> ports_;
};

// One operation call, as Dispatch receives it and as the bare request.
struct Scenario {
  std::string name;
  std::string method, path;
  std::vector<std::string> path_params, query_params;
  boost::json::object args;
  std::string target;  // the request target Dispatch builds
  std::string body;    // empty: no body
};

Scenario SmallGet() {
  Scenario s{"GET small", "GET", "/items/{id}", {"id"}, {"limit", "q"}, {}, "", ""};
  s.args = {{"id", "42"}, {"limit", 10}, {"q", "a b"}};
  s.target = "/items/42?limit=10&q=a+b";
  return s;
}

Scenario Post10K() {
  Scenario s{"POST 10 KB", "POST", "/items", {}, {}, {}, "/items", ""};
  boost::json::array items;
  while (true) {
    size_t i = items.size();
    items.push_back({{"name", "item-" + std::to_string(i)},
                     {"price", 12.5 + static_cast<double>(i)},
                     {"tags", boost::json::array{"red", "<large>", "sale & more"}},
                     {"note", "a plain note of some length for item " + std::to_string(i)}});
    s.args = {{"items", items}, {"owner", "bench"}};
    s.body = *korvel::json::Write(s.args);
    if (s.body.size() >= 10 * 1024) break;
  }
  return s;
}

size_t Discard(char*, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(size * n, '\0');
  return size * n;
}

// The same request with a bare libcurl handle, reused for every call, with
// the options the dispatcher's client uses.
class DirectCaller {
 public:
  DirectCaller(const std::string& url, const Scenario& s) : url_(url + s.target), body_(s.body) {
    easy_ = curl_easy_init();
    headers_ = curl_slist_append(headers_, "Expect:");
    if (!body_.empty()) headers_ = curl_slist_append(headers_, "Content-Type: application/json");
  }
  ~DirectCaller() {
    curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
  }
  bool Call() {
    std::string got;
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &got);
    if (!body_.empty()) {
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body_.size()));
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.data());
    }
    long code = 0;
    bool ok = curl_easy_perform(easy_) == CURLE_OK;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    return ok && code == 200;
  }

 private:
  std::string url_, body_;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
};

struct Run {
  std::vector<double> micros;  // per-call latency of every call
  size_t failures = 0;
  size_t connections = 0;
  int callers = 1;
  // Calls per second over all callers.
  double Rate() const {
    double sum = 0;
    for (double m : micros) sum += m;
    return micros.empty() ? 0 : callers * 1e6 * static_cast<double>(micros.size()) / sum;
  }
  // The latency below which a fraction p of the calls came back.
  double Percentile(double p) const {
    std::vector<double> v = micros;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
  }
};

double Time(const std::function<bool()>& call, size_t& failures) {
  auto t0 = Clock::now();
  if (!call()) ++failures;
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// Runs `callers` threads that each make `calls` calls both ways, alternating
// which goes first. make_calls gives each thread its pair of calls.
using CallPair = std::pair<std::function<bool()>, std::function<bool()>>;
std::pair<Run, Run> Measure(int callers, int calls, const std::function<CallPair()>& make_calls) {
  Run a, b;
  a.callers = b.callers = callers;
  std::mutex mu;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < callers; ++t) {
    threads.emplace_back([&] {
      auto [first, second] = make_calls();
      size_t fa = 0, fb = 0;
      for (int i = 0; i < 20; ++i) {  // warm: connect before timing
        Time(first, fa);
        Time(second, fb);
      }
      fa = fb = 0;
      std::vector<double> ma, mb;
      ++ready;
      while (!go) std::this_thread::yield();
      for (int i = 0; i < calls; ++i) {
        if (i % 2 == 0) {
          ma.push_back(Time(first, fa));
          mb.push_back(Time(second, fb));
        } else {
          mb.push_back(Time(second, fb));
          ma.push_back(Time(first, fa));
        }
      }
      std::lock_guard<std::mutex> lock(mu);
      a.micros.insert(a.micros.end(), ma.begin(), ma.end());
      b.micros.insert(b.micros.end(), mb.begin(), mb.end());
      a.failures += fa;
      b.failures += fb;
    });
  }
  while (ready < callers) std::this_thread::yield();
  go = true;
  for (auto& th : threads) th.join();
  return {std::move(a), std::move(b)};
}

void Report(const Scenario& s, int callers, const Run& direct, const Run& dispatch) {
  std::printf("%-11s %7d %12.0f %12.0f %9.1f %9.1f %9.1f %9.1f %+9.1f %+9.1f %6zu %6zu %5zu\n",
              s.name.c_str(), callers, direct.Rate(), dispatch.Rate(), direct.Percentile(0.5),
              direct.Percentile(0.99), dispatch.Percentile(0.5), dispatch.Percentile(0.99),
              dispatch.Percentile(0.5) - direct.Percentile(0.5),
              dispatch.Percentile(0.99) - direct.Percentile(0.99), direct.connections,
              dispatch.connections, direct.failures + dispatch.failures);
}

// Dispatch with a client that answers at once: the cost of building the URL
// and body and rendering the result, without any network.
class InstantClient : public korvel::http::HttpClient {
 public:
  std::expected<korvel::http::HttpResponse, korvel::http::HttpError> Do(
      const korvel::http::HttpRequest&) override {
    return korvel::http::HttpResponse{
        200, "200 OK", {{"Content-Type", "application/json"}}, R"({"id":"42","ok":true})"};
  }
};

void ReportInProcess(const Scenario& s, int calls) {
  Dispatcher disp("http://127.0.0.1:1", std::make_shared<InstantClient>());
  std::vector<double> micros;
  size_t failures = 0;
  auto call = [&] {
    return !disp.Dispatch(korvel::Context::Background(), s.method, s.path, s.args,
                          korvel::specloader::PlainParams(s.path_params, s.query_params))
                .is_error;
  };
  for (int i = 0; i < calls; ++i) micros.push_back(Time(call, failures));
  Run run;
  run.micros = std::move(micros);
  std::printf(
      "%-11s in-process cost of Dispatch (instant client, no network): p50 %.1f us, "
      "p99 %.1f us, failures %zu\n",
      s.name.c_str(), run.Percentile(0.5), run.Percentile(0.99), failures);
}

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (calls <= 0) calls = 2000;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  Upstream direct_up, dispatch_up;  // one each, so each way's connections are counted apart
  std::printf(
      "dispatch benchmark: loopback upstream, %d timed calls per caller and way, "
      "latency in us\n",
      calls);
  std::printf("%-11s %7s %12s %12s %9s %9s %9s %9s %9s %9s %6s %6s %5s\n", "case", "callers",
              "direct/s", "dispatch/s", "dir p50", "dir p99", "dis p50", "dis p99", "add p50",
              "add p99", "conn-d", "conn-D", "fail");
  for (const Scenario& s : {SmallGet(), Post10K()}) {
    for (int callers : {1, 5}) {
      // A fresh client per case, so its connection count is its own.
      Dispatcher disp(dispatch_up.url(), korvel::http::NewCurlClient());
      auto [direct, dispatch] = Measure(callers, calls, [&] {
        auto caller = std::make_shared<DirectCaller>(direct_up.url(), s);
        return CallPair(
            [caller] { return caller->Call(); },
            [&] {
              return !disp.Dispatch(korvel::Context::Background(), s.method, s.path, s.args,
                                    korvel::specloader::PlainParams(s.path_params, s.query_params))
                          .is_error;
            });
      });
      direct.connections = direct_up.TakeConnections();
      dispatch.connections = dispatch_up.TakeConnections();
      Report(s, callers, direct, dispatch);
    }
  }
  for (const Scenario& s : {SmallGet(), Post10K()}) ReportInProcess(s, calls);
  std::printf(
      "calls/s: callers / mean latency. conn-d / conn-D: TCP connections the direct and "
      "the Dispatch upstream accepted (warm-up included)\n");
  return 0;
}
