// korvel-demo-api: a small in-memory bookshop HTTP API that describes itself
// at /openapi.json, bundled so that korvel-mcp can be tried without an API of
// one's own. Listens on 127.0.0.1:8788, or on KORVEL_DEMO_ADDR (host:port).
// Logs every request to standard error; stops on SIGINT or SIGTERM.
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "api.h"
#include "store.h"
#include "util/log.h"

namespace {

constexpr const char* kDefaultAddr = "127.0.0.1:8788";

constexpr std::string_view kUsage =
    "Usage: korvel-demo-api [--help]\n"
    "\n"
    "Serves a small in-memory bookshop HTTP API that describes itself at\n"
    "/openapi.json, for trying korvel-mcp without an API of one's own.\n"
    "Logs every request to standard error; stops on SIGINT or SIGTERM.\n"
    "\n"
    "Environment:\n"
    "  KORVEL_DEMO_ADDR  host:port to listen on (default 127.0.0.1:8788; port 0 picks a free "
    "one)\n";

struct Addr {
  std::string host;
  int port = 0;
};

// "host:port" with a port from 0 to 65535 (0 picks a free one); nullopt when
// the text has another form.
std::optional<Addr> ParseAddr(std::string_view text) {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view port = text.substr(colon + 1);
  int n = -1;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
  if (ec != std::errc() || end != port.data() + port.size() || n < 0 || n > 65535) {
    return std::nullopt;
  }
  std::string host(text.substr(0, colon));
  // "[::1]:8788": the brackets only delimit the address.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return Addr{host, n};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvel;
  if (argc > 1) {
    std::string_view arg = argv[1];
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
      std::cout << kUsage;
      return 0;
    }
    std::cerr << "korvel-demo-api: unknown option " << arg << "\n" << kUsage;
    return 2;
  }
  const char* env = std::getenv("KORVEL_DEMO_ADDR");
  std::string text = env && *env ? env : kDefaultAddr;
  auto addr = ParseAddr(text);
  if (!addr) {
    Log("korvel-demo-api: KORVEL_DEMO_ADDR must be host:port, got \"" + text + "\"");
    return 2;
  }

  // Signals are blocked before any thread starts, so only the watcher below
  // receives them and can stop the server from an ordinary thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  demo::Store store;
  httplib::Server server;
  // SO_REUSEADDR, not the library's default, which also sets SO_REUSEPORT
  // and would let a second demo bind the same port and take half the
  // requests. TCP_NODELAY, which accepted connections inherit from the
  // listening socket: an answer goes out as a header write and a body write,
  // and with Nagle's algorithm the body would wait for the client's delayed
  // acknowledgement of the header, about 40 ms per call.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
  demo::InstallRoutes(server, store);

  int port = addr->port;
  if (port == 0) {
    port = server.bind_to_any_port(addr->host);
  } else if (!server.bind_to_port(addr->host, port)) {
    port = -1;
  }
  if (port <= 0) {
    Log("korvel-demo-api: cannot listen on " + text + " (is another program using it?)");
    return 1;
  }
  std::thread([&server, signals] {
    int sig = 0;
    sigwait(&signals, &sig);
    server.stop();
  }).detach();

  std::string host =
      addr->host.find(':') == std::string::npos ? addr->host : "[" + addr->host + "]";
  Log("korvel-demo-api: serving the demo bookshop on http://" + host + ":" + std::to_string(port) +
      " (description at /openapi.json)");
  bool ok = server.listen_after_bind();
  Log("korvel-demo-api: stopped");
  return ok ? 0 : 1;
}
