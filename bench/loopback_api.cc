// The upstream API of the HTTP benchmark: serves a one-operation OpenAPI
// description at /openapi.json and the same small JSON item for every
// other path, over keep-alive connections, on one asynchronous thread, so
// that it takes little of the machine from the servers being measured.
// Listens on a free loopback port and prints that port on a line of its own.
// Usage: loopback_api [DELAY_MS]: each item is answered after that many
// milliseconds (0 by default), as a slower API would.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <iostream>
#include <string>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using net::awaitable;
using net::use_awaitable;

constexpr std::string_view kDocument =
    R"({"openapi":"3.0.3","info":{"title":"Items","version":"1"},"paths":{"/items/{id}":)"
    R"({"get":{"operationId":"getItem","tags":["items"],"summary":"Get one item.",)"
    R"("parameters":[{"name":"id","in":"path","required":true,"schema":{"type":"integer"}}],)"
    R"("responses":{"200":{"description":"The item."}}}}}})";
constexpr std::string_view kItem = R"({"id":7,"name":"widget","price":12.5,"tags":["a","b"]})";

std::chrono::milliseconds delay{0};

awaitable<void> Serve(net::ip::tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  net::steady_timer timer(stream.get_executor());
  beast::flat_buffer buffer;
  boost::system::error_code ec;
  for (;;) {
    http::request<http::string_body> req;
    co_await http::async_read(stream, buffer, req, net::redirect_error(use_awaitable, ec));
    if (ec) co_return;
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, "application/json");
    const bool document = req.target() == "/openapi.json";
    res.body() = document ? kDocument : kItem;
    if (!document && delay.count() > 0) {
      timer.expires_after(delay);
      co_await timer.async_wait(net::redirect_error(use_awaitable, ec));
    }
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    co_await http::async_write(stream, res, net::redirect_error(use_awaitable, ec));
    if (ec || !res.keep_alive()) co_return;
  }
}

awaitable<void> Accept(net::ip::tcp::acceptor& acceptor) {
  for (;;) {
    net::ip::tcp::socket socket = co_await acceptor.async_accept(use_awaitable);
    socket.set_option(net::ip::tcp::no_delay(true));
    net::co_spawn(acceptor.get_executor(), Serve(std::move(socket)), net::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) delay = std::chrono::milliseconds(std::stoi(argv[1]));
  net::io_context io;
  net::ip::tcp::acceptor acceptor(io, {net::ip::make_address("127.0.0.1"), 0});
  std::cout << acceptor.local_endpoint().port() << std::endl;
  net::co_spawn(io, Accept(acceptor), net::detached);
  io.run();
}
