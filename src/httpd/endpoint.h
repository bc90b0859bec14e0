// The Streamable HTTP rules of the MCP endpoint at /mcp: which requests are
// let in, how a POSTed message reaches its session and how its answer comes
// back (as application/json or as an event stream, as the client accepts),
// the GET event stream of server notifications, the streams of
// subscriptions/listen, and DELETE. Network thread only.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "httpd/connection.h"
#include "httpd/guard.h"
#include "httpd/session_table.h"
#include "mcp/jsonrpc.h"
#include "mcp/subscriptions.h"

namespace korvel::httpd {

inline constexpr char kMcpPath[] = "/mcp";

class Endpoint {
 public:
  // Where the streams of subscriptions/listen come from: the hub of
  // listeners (null: the method is served as any other request) and the
  // network thread, on which their events are written.
  struct Listening {
    std::shared_ptr<mcp::Subscriptions> hub;
    boost::asio::any_io_executor executor;
  };

  // sessions must outlive the endpoint. forwarded: the fields of a POST
  // carrying a tool call that go with that call upstream, (inbound name,
  // upstream name).
  Endpoint(GuardRules rules, SessionTable& sessions,
           std::vector<std::pair<std::string, std::string>> forwarded = {},
           Listening listening = {})
      : rules_(std::move(rules)),
        sessions_(sessions),
        forwarded_(std::move(forwarded)),
        listening_(std::move(listening)),
        checks_(rules_.sign_in ? std::make_unique<boost::asio::thread_pool>(kCheckThreads)
                               : nullptr) {}

  // Answers req on conn, now or when the session has answered.
  void Handle(const std::shared_ptr<Connection>& conn, Request& req);
  // From now on every request is answered 503, with a Retry-After that
  // points at `until` (the server is going away then), and its connection
  // is closed.
  void Refuse(std::chrono::steady_clock::time_point until) { refuse_until_ = until; }

 private:
  // The protected resource metadata of sign-in.
  void Metadata(const std::shared_ptr<Connection>& conn, const Request& req);
  // Judges req's access token off the network thread, then serves req
  // back on it, or answers 400, 401 or 403 with a challenge
  // (RefuseSignIn).
  void CheckSignIn(const std::shared_ptr<Connection>& conn, Request& req);
  void RefuseSignIn(const std::shared_ptr<Connection>& conn, const Request& req,
                    const SignInVerdict& verdict);
  // Serves a request that passed every check, for who.
  void Serve(const std::shared_ptr<Connection>& conn, Request& req, const Identity& who);
  // who: who signed in (an empty subject without sign-in); a session
  // opened by one subject is not found for another.
  void Post(const std::shared_ptr<Connection>& conn, Request& req, const Identity& who);
  // A stateless revision's request, which comes without a session: served
  // on a session of its own, answered as application/json.
  void PostAlone(const std::shared_ptr<Connection>& conn, const Request& req, mcp::Message msg,
                 const std::string& subject);
  // A stateless revision's subscriptions/listen: answered with an event
  // stream that stays open and carries the listener's messages until the
  // client closes it or the hub ends the listener.
  void Listen(const std::shared_ptr<Connection>& conn, const Request& req, const mcp::Message& msg);
  void Get(const std::shared_ptr<Connection>& conn, const Request& req, const std::string& subject);
  void Delete(const std::shared_ptr<Connection>& conn, const Request& req,
              const std::string& subject);
  // Answers on conn with answer stream `stream` of session, from after
  // `after`; false when the session no longer knows that stream.
  bool ServeAnswer(const std::shared_ptr<Connection>& conn, Response head,
                   const std::shared_ptr<ClientSession>& session, uint64_t stream, uint64_t after,
                   bool prime);
  // The session req names: null after answering 400 (no id) or 404.
  std::shared_ptr<ClientSession> SessionOf(const std::shared_ptr<Connection>& conn,
                                           const Request& req, const std::string& subject);

  const GuardRules rules_;
  SessionTable& sessions_;
  const std::vector<std::pair<std::string, std::string>> forwarded_;
  const Listening listening_;
  std::optional<std::chrono::steady_clock::time_point> refuse_until_;
  // The threads access tokens are judged on, with sign-in; last, so that
  // they are joined before anything they use goes away.
  static constexpr int kCheckThreads = 4;
  std::unique_ptr<boost::asio::thread_pool> checks_;
};

}  // namespace korvel::httpd
