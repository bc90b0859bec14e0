// Load benchmark: how long fetching, parsing and publishing a large API
// description takes against a bare JSON parse of the same bytes, what an
// unchanged reconciliation (fetch + SHA-256, no parse) costs against that,
// and how much memory a load needs at its peak and keeps afterwards.
//
// Usage: load_bench [DOCUMENT [ROUNDS]]
// DOCUMENT defaults to the corpus that bench/fetch_corpus.sh fetches; ROUNDS
// (default 10) timed rounds follow one warm-up; medians are printed. The
// server runs in a child process; the memory baseline holds this program's
// own copy of the document. Where fresh pages are dear (virtual machines),
// the faults column tells how much of a figure is the allocator handing out
// new pages rather than work.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/digest.h"
#include "app/memory.h"
#include "dispatcher/dispatcher.h"
#include "http/curl_client.h"
#include "metatools/facade.h"
#include "specloader/fetch.h"
#include "specloader/parse.h"
#include "test_util/fake_upstream.h"

namespace {

using korvel::specloader::ToolSpec;

constexpr const char* kCorpus =
    KORVEL_SOURCE_DIR "/bench/.cache/node_modules/@octokit/openapi/generated/api.github.com.json";

// A point in time on two clocks: the wall clock, and the CPU time of this
// thread, which other processes on a busy machine do not inflate. The fetch
// runs the HTTP client in this thread; the server's own work is not in it.
// The count of minor page faults rides along: on a virtual machine the first
// touch of a fresh page costs microseconds, which shows in both clocks.
struct Stamp {
  std::chrono::steady_clock::time_point wall;
  double cpu_ms;
  long faults;
};

Stamp Now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  rusage usage;
  getrusage(RUSAGE_THREAD, &usage);
  return {std::chrono::steady_clock::now(), ts.tv_sec * 1e3 + ts.tv_nsec / 1e6, usage.ru_minflt};
}

// Milliseconds between two stamps on each clock, and the page faults between.
struct Span {
  double wall = 0, cpu = 0, faults = 0;
};

Span Between(const Stamp& from, const Stamp& to) {
  return {std::chrono::duration<double, std::milli>(to.wall - from.wall).count(),
          to.cpu_ms - from.cpu_ms, static_cast<double>(to.faults - from.faults)};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

// Starts peak-RSS accounting afresh from the current RSS.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double MB(double bytes) { return bytes / 1e6; }

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "load_bench: %s\n", what.c_str());
  std::exit(1);
}

// Serves the document from a child process, so that the server's copies of
// it do not count in this process's memory. Must be created before any
// thread is started.
class ServerProcess {
 public:
  explicit ServerProcess(const std::string& doc) {
    int port_pipe[2], hold_pipe[2];
    if (pipe(port_pipe) != 0 || pipe(hold_pipe) != 0) Die("pipe failed");
    pid_ = fork();
    if (pid_ < 0) Die("fork failed");
    if (pid_ == 0) {
      close(port_pipe[0]);
      close(hold_pipe[1]);
      korvel::testing::FakeUpstream up;
      // Streams the one copy of the document: copying 13 MB into each
      // response would put the server's page faults into the fetch time. The
      // content type is one the server does not compress (the client accepts
      // brotli, whose default level would take seconds here).
      up.Handle("GET", "/openapi.json", [&doc](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(doc.size(), "application/octet-stream",
                                 [&doc](size_t offset, size_t length, httplib::DataSink& sink) {
                                   return sink.write(doc.data() + offset,
                                                     std::min(length, doc.size() - offset));
                                 });
      });
      int port = up.port();
      if (write(port_pipe[1], &port, sizeof port) != sizeof port) _exit(1);
      char c;
      while (read(hold_pipe[0], &c, 1) > 0) {
      }
      _exit(0);  // the parent closed its end: stop serving
    }
    close(port_pipe[1]);
    close(hold_pipe[0]);
    hold_ = hold_pipe[1];
    int port = 0;
    if (read(port_pipe[0], &port, sizeof port) != sizeof port) Die("server did not start");
    close(port_pipe[0]);
    url_ = "http://127.0.0.1:" + std::to_string(port);
  }
  ~ServerProcess() {
    close(hold_);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& url() const { return url_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  std::string url_;
};

std::shared_ptr<korvel::metatools::Facade> NewFacade(const std::string& url) {
  auto disp =
      std::make_shared<const korvel::dispatcher::Dispatcher>(url, korvel::http::NewCurlClient());
  return korvel::metatools::Facade::New(disp);
}

// One client for every fetch, made as korvel-mcp makes the fetch's own.
korvel::http::HttpClient& FetchClient() {
  static const std::shared_ptr<korvel::http::HttpClient> kClient =
      korvel::http::NewCurlClient({.timeout = korvel::specloader::kFetchTimeout});
  return *kClient;
}

std::string FetchOrDie(const std::string& url) {
  auto raw = korvel::specloader::FetchRaw(FetchClient(), url);
  if (!raw) Die(raw.error().message());
  return std::move(*raw);
}

std::vector<ToolSpec> ParseOrDie(std::string_view bytes) {
  auto specs = korvel::specloader::Parse(bytes);
  if (!specs) Die(specs.error().message());
  return std::move(*specs);
}

struct Round {
  Span bare, fetch, parse, publish, full, unchanged, digest;
};

// One timed round of every measurement, on a facade that already holds the
// document (as the reconciler's would).
Round Measure(const std::string& doc, const std::string& url, korvel::metatools::Facade& fac,
              const korvel::app::Digest& published) {
  Round r;
  Stamp t0 = Now();
  {
    boost::json::value tree = boost::json::parse(doc);
    r.bare = Between(t0, Now());
  }
  t0 = Now();
  std::string raw = FetchOrDie(url);
  Stamp t1 = Now();
  std::vector<ToolSpec> specs = ParseOrDie(raw);
  Stamp t2 = Now();
  fac.Update(std::move(specs));
  Stamp t3 = Now();
  r.fetch = Between(t0, t1);
  r.parse = Between(t1, t2);
  r.publish = Between(t2, t3);
  r.full = Between(t0, t3);

  // An unchanged document: the digest matches, nothing is parsed.
  t0 = Now();
  std::string again = FetchOrDie(url);
  t1 = Now();
  bool same = korvel::app::DigestOf(again) == published;
  t2 = Now();
  if (!same) Die("the document changed between fetches");
  r.unchanged = Between(t0, t2);
  r.digest = Between(t1, t2);
  return r;
}

// A row of medians: wall and CPU milliseconds, and each as a multiple of the
// reference row's.
void Row(const char* what, Span ms, Span ref = {}, const char* of = "") {
  std::printf("  %-34s %8.1f %8.1f %7.0f", what, ms.wall, ms.cpu, ms.faults);
  if (ref.wall > 0) std::printf("   %5.2fx %5.2fx  %s", ms.wall / ref.wall, ms.cpu / ref.cpu, of);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  korvel::app::KeepLargeBlocksOnTheHeap();  // as korvel-mcp's main does
  std::string path = argc > 1 ? argv[1] : kCorpus;
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  std::ifstream in(path, std::ios::binary);
  if (!in) Die("cannot read " + path + " (run bench/fetch_corpus.sh first)");
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string doc = buf.str();
  ServerProcess server(doc);
  const std::string& url = server.url();

  // Memory of one load into a fresh facade: the peak while it runs, and what
  // stays once the fetched bytes and the parse's scratch are gone.
  long base_kb = StatusKB("VmRSS");
  ResetPeak();
  auto fac = NewFacade(url);
  size_t operations = 0;
  korvel::app::Digest published{};
  {
    std::string raw = FetchOrDie(url);
    published = korvel::app::DigestOf(raw);
    std::vector<ToolSpec> specs = ParseOrDie(raw);
    operations = specs.size();
    fac->Update(std::move(specs));
  }
  long peak_kb = StatusKB("VmHWM");
  long steady_kb = StatusKB("VmRSS");
  malloc_trim(0);
  long trimmed_kb = StatusKB("VmRSS");

  std::vector<Round> all;
  Measure(doc, url, *fac, published);  // warm-up
  for (int i = 0; i < rounds; ++i) all.push_back(Measure(doc, url, *fac, published));
  auto med = [&](Span Round::*field) {
    std::vector<double> wall, cpu, faults;
    for (const Round& r : all) {
      wall.push_back((r.*field).wall);
      cpu.push_back((r.*field).cpu);
      faults.push_back((r.*field).faults);
    }
    return Span{Median(wall), Median(cpu), Median(faults)};
  };
  Span bare = med(&Round::bare), full = med(&Round::full);

  std::printf("document: %s\n  %zu bytes, %zu operations; median of %d rounds\n\n", path.c_str(),
              doc.size(), operations, rounds);
  std::printf("time (ms)                                wall      cpu  faults   ratio wall/cpu\n");
  Row("bare Boost.JSON parse", bare);
  Row("full load (fetch+parse+publish)", full, bare, "of bare parse (aim <= 3x)");
  Row("  fetch (FetchRaw, loopback)", med(&Round::fetch), bare, "of bare parse");
  Row("  parse + schemas (Parse)", med(&Round::parse), bare, "of bare parse");
  Row("  publish (Facade::Update)", med(&Round::publish), bare, "of bare parse");
  Row("unchanged reconciliation", med(&Round::unchanged), full, "of full load");
  Row("  of which SHA-256", med(&Round::digest));
  double doc_mb = MB(doc.size());
  auto kb_mb = [](long kb) { return kb * 1024 / 1e6; };
  std::printf("\nmemory (RSS; the document itself is %.1f MB)\n", doc_mb);
  std::printf("  %-34s %9.1f MB\n", "before the load", kb_mb(base_kb));
  std::printf("  %-34s %9.1f MB  %5.2fx document above the start\n", "peak during the load",
              kb_mb(peak_kb), kb_mb(peak_kb - base_kb) / doc_mb);
  std::printf("  %-34s %9.1f MB  %5.2fx document above the start (aim < 4x)\n",
              "steady after the load", kb_mb(steady_kb), kb_mb(steady_kb - base_kb) / doc_mb);
  std::printf("  %-34s %9.1f MB  %5.2fx document above the start\n", "steady after malloc_trim",
              kb_mb(trimmed_kb), kb_mb(trimmed_kb - base_kb) / doc_mb);
  return 0;
}
