// How rendering a JSON body over the result budget grows with the body:
// GitHub-like lists of 1, 4 and 16 MB, and a flat list of small numbers
// (the most values per byte), rendered as a 2xx result with the default
// budget, with and without fields. Time per byte should stay flat (linear
// work); peak_rss_MB is the process's peak resident memory after the run,
// which the largest body sets, to compare with the body's size.
//
// Usage: shorten_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "results/fields.h"
#include "results/render.h"

namespace {

using korvel::results::ResultShape;
using korvel::results::SuccessResult;

std::string Repo(int i) {
  const std::string n = std::to_string(i);
  std::string out = R"({"id":)" + n + R"(,"name":"repo-)" + n +
                    R"(","owner":{"login":"octo-org","id":9919,"type":"Organization"},)";
  for (int u = 0; u < 40; ++u) {
    out += "\"url_" + std::to_string(u) + "\":\"https://api.github.com/repos/octo-org/repo-" + n +
           "/" + std::to_string(u) + "{/id}\",";
  }
  out += R"("description":")" + std::string(1500, 'x') +
         R"(","topics":["api","octocat"],"stargazers_count":42,"private":false})";
  return out;
}

std::string RepoList(size_t bytes) {
  std::string out = "[";
  for (int i = 0; out.size() < bytes; ++i) out += (i ? "," : "") + Repo(i);
  return out + "]";
}

// Small flat items, the most members per byte of a list of objects.
std::string ItemList(size_t bytes) {
  std::string out = "[";
  for (int i = 0; out.size() < bytes; ++i) {
    out += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) +
           R"(,"name":"item number )" + std::to_string(i) + R"(","price":12.5,"tags":["a","b"]})";
  }
  return out + "]";
}

// As many paths as a call may give: one that matches, the rest not.
std::vector<std::string> MostFields() {
  std::vector<std::string> out = {"id"};
  while (out.size() < korvel::results::kMaxFieldPaths)
    out.push_back("field" + std::to_string(out.size()));
  return out;
}

std::string Numbers(size_t bytes) {
  std::string out = "[";
  for (int i = 0; out.size() < bytes; ++i) out += (i ? ",7" : "7");
  return out + "]";
}

double PeakRSSMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Render(benchmark::State& state, const std::string& body, const ResultShape& shape) {
  korvel::http::HttpResponse resp;
  resp.status = 200;
  resp.status_text = "200 OK";
  resp.headers = {{"Content-Type", "application/json"}};
  resp.body = body;
  size_t text = 0;
  for (auto _ : state) {
    korvel::mcp::ToolResult r = SuccessResult(resp, shape);
    text = r.text.size();
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
  state.counters["text_KB"] = static_cast<double>(text) / 1e3;
  state.counters["peak_rss_MB"] = PeakRSSMegabytes();
}

void BM_RepoList(benchmark::State& state) {
  Render(state, RepoList(static_cast<size_t>(state.range(0)) << 20), {});
}
void BM_RepoListFields(benchmark::State& state) {
  Render(state, RepoList(static_cast<size_t>(state.range(0)) << 20),
         {.fields = {"name", "owner.login"}});
}
void BM_ItemListMostFields(benchmark::State& state) {
  Render(state, ItemList(static_cast<size_t>(state.range(0)) << 20), {.fields = MostFields()});
}
void BM_Numbers(benchmark::State& state) {
  Render(state, Numbers(static_cast<size_t>(state.range(0)) << 20), {});
}

BENCHMARK(BM_RepoList)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepoListFields)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemListMostFields)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Numbers)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
