/*
 * Routes each request a Connection reads. During shutdown every request is refused; the sign-in
 * metadata path is served apart from the rest, and paths other than the MCP one get a 404. The
 * Host, Origin and Authorization guard runs next, and tokens are judged on the checks' pool before
 * the request comes back to the network executor. The request is then dispatched by method: POST
 * is admitted and answered as whole JSON, as an event stream, in a lone session or as a listen
 * stream; GET opens or resumes a session's event stream; DELETE ends a session. Every event stream
 * calls BeginEvents before events are queued, and the callbacks that reach the connection or
 * session hold only weak pointers, so a closed connection or ended session turns them into no-ops.
 */
#include "httpd/endpoint.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <chrono>
#include <utility>

#include "mcp/admission.h"
#include "mcp/jsonrpc.h"
#include "mcp/revision.h"
#include "util/log.h"
#include "util/text.h"

namespace korvel::httpd {
namespace {

// These names are looked up with Request::find, and Beast compares field names without regard to
// case.
constexpr std::string_view kSessionHeader = "Mcp-Session-Id";
constexpr std::string_view kVersionHeader = "MCP-Protocol-Version";
constexpr std::string_view kLastEventHeader = "Last-Event-ID";
constexpr std::string_view kMethodHeader = "Mcp-Method";
constexpr std::string_view kNameHeader = "Mcp-Name";
// How long a client waits before reconnecting a stream that was cut.
constexpr int kRetryMs = 1000;

bool Accepts(std::string_view accept, std::string_view type) {
  if (accept.empty()) return true;
  std::string lower = text::AsciiLower(accept);
  std::string family = std::string(type.substr(0, type.find('/'))) + "/*";
  return lower.find(type) != std::string::npos || lower.find(family) != std::string::npos ||
         lower.find("*/*") != std::string::npos;
}

// Builds a plain-text answer whose body ends with a newline. Connection::Respond prepares the
// payload.
Response Plain(const Request& req, beast_http::status status, std::string_view text) {
  Response res{status, req.version()};
  res.set(beast_http::field::content_type, "text/plain");
  res.body() = std::string(text) + "\n";
  return res;
}

// An answer whose body is a JSON-RPC error, for requests refused before
// they reach a session.
Response RpcRefusal(unsigned version, beast_http::status status, std::string_view message) {
  Response res{status, version};
  res.set(beast_http::field::content_type, "application/json");
  // The id is the null id, because no message id is known when a request is refused at this stage.
  res.body() = mcp::ErrorLine(mcp::kNullId, {mcp::kInvalidRequest, std::string(message)});
  return res;
}

Response RpcRefusal(const Request& req, beast_http::status status, std::string_view message) {
  return RpcRefusal(req.version(), status, message);
}

// 503 with the number of whole seconds (at least 1) to wait.
Response Unavailable(unsigned version, std::string_view message,
                     std::chrono::steady_clock::duration wait) {
  Response res = RpcRefusal(version, beast_http::status::service_unavailable, message);
  // Rounds the wait up to whole seconds, with a floor of 1: 1.2 s gives 2, and a wait already
  // past, such as -3 s, gives 1.
  auto seconds = std::max<int64_t>(std::chrono::ceil<std::chrono::seconds>(wait).count(), 1);
  res.set(beast_http::field::retry_after, std::to_string(seconds));
  return res;
}

// Returns an empty view when the header is absent, so absent and empty look the same. Where the
// difference matters, callers test find separately, as has_origin and names_session do.
std::string_view Header(const Request& req, std::string_view name) {
  auto it = req.find(name);
  return it == req.end() ? std::string_view() : std::string_view(it->value());
}

// Whether the client's revision expects a priming event (an id with empty
// data) at the start of each stream.
bool Primes(const Request& req) {
  // When no revision is found for the header, there is no priming.
  const mcp::Revision* revision = mcp::FindRevision(Header(req, kVersionHeader));
  return revision && revision->primes_streams;
}

// One listener's stream on an HTTP connection: its messages are events
// without ids (a listen stream is not resumed), written on the network
// thread; keep-alives are comments.
class EventStream : public mcp::ListenStream {
 public:
  EventStream(boost::asio::any_io_executor executor, std::weak_ptr<Connection> conn)
      : executor_(std::move(executor)), conn_(std::move(conn)) {}
  void Send(std::string line) override {
    OnConnection([line = std::move(line)](Connection& c) { c.Event("", line); });
  }
  void KeepAlive() override {
    OnConnection([](Connection& c) { c.Comment(); });
  }
  // The last line goes out as an event before EndEvents, so it is written ahead of the stream's
  // end.
  void End(std::string line) override {
    OnConnection([line = std::move(line)](Connection& c) {
      c.Event("", line);
      c.EndEvents();
    });
  }

 private:
  // Each call is posted to the network executor, where Connection's methods must run. It does
  // nothing if the connection has been destroyed by the time it runs.
  template <typename Fn>
  void OnConnection(Fn fn) {
    boost::asio::post(executor_, [conn = conn_, fn = std::move(fn)]() mutable {
      if (auto c = conn.lock()) fn(*c);
    });
  }

  const boost::asio::any_io_executor executor_;
  const std::weak_ptr<Connection> conn_;
};

// Used where the body is already a JSON-RPC line that carries the request's own id.
Response JsonAnswer(unsigned version, beast_http::status status, std::string body) {
  Response res{status, version};
  res.set(beast_http::field::content_type, "application/json");
  res.body() = std::move(body);
  return res;
}

}  // namespace

void Endpoint::Handle(const std::shared_ptr<Connection>& conn, Request& req) {
  // Once shutdown has begun, every request gets a 503 whose Retry-After counts down to
  // refuse_until_. keep_alive(false) makes the connection close after the answer.
  if (refuse_until_) {
    Response res = Unavailable(req.version(), "Service Unavailable: the server is shutting down",
                               *refuse_until_ - std::chrono::steady_clock::now());
    res.keep_alive(false);
    return conn->Respond(std::move(res));
  }
  // The query is cut off before matching: for "/a?x=1" the path is "/a". Without a '?', find gives
  // npos and substr keeps the whole target.
  const std::string_view target = req.target();
  const size_t mark = target.find('?');
  const std::string_view path = target.substr(0, mark);
  // The metadata document is matched before the MCP path and before the Origin and Authorization
  // checks, which it does not need to pass.
  if (rules_.sign_in && rules_.sign_in->IsMetadataPath(path)) return Metadata(conn, req);
  if (path != kMcpPath) {
    return conn->Respond(Plain(req, beast_http::status::not_found, "not found"));
  }
  // has_origin is kept separate because an empty Origin header and a missing one both give an
  // empty view.
  GuardInput in{.host = Header(req, "Host"),
                .origin = Header(req, "Origin"),
                .has_origin = req.find(beast_http::field::origin) != req.end(),
                .authorization = Header(req, "Authorization")};
  switch (CheckRequest(rules_, in)) {
    case Verdict::kAllow:
      break;
    case Verdict::kForbidden:
      return conn->Respond(RpcRefusal(req, beast_http::status::forbidden, "Forbidden"));
    case Verdict::kUnauthorized: {
      Response res = RpcRefusal(req, beast_http::status::unauthorized, "Unauthorized");
      res.set(beast_http::field::www_authenticate, "Bearer");
      return conn->Respond(std::move(res));
    }
  }
  // With sign-in configured, the request goes on asynchronously. Otherwise it is served now with a
  // default Identity.
  if (rules_.sign_in) return CheckSignIn(conn, req);
  Serve(conn, req, Identity());
}

void Endpoint::CheckSignIn(const std::shared_ptr<Connection>& conn, Request& req) {
  // Judging a token may take the issuer (its keys, an introspection), so
  // it is done on a thread of the checks' pool, never on the network
  // thread; the request goes on there once judged. The connection reads
  // no other request before this one is answered.
  auto owned = std::make_shared<Request>(std::move(req));
  // The request now lives in the shared_ptr owned by both closures, and req is left moved-from.
  // The closures capture this, so the Endpoint must outlive any check still queued on the pool.
  boost::asio::post(*checks_, [this, conn, owned] {
    const std::string_view target = owned->target();
    const size_t mark = target.find('?');
    // Besides the Authorization header, the part of the target after '?' is passed to the check;
    // with no '?' it is empty.
    SignInVerdict verdict = rules_.sign_in->Check(
        Header(*owned, "Authorization"),
        mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1));
    // The verdict comes back to the network executor, because Serve, RefuseSignIn and the
    // connection's methods run there.
    boost::asio::post(listening_.executor, [this, conn, owned, verdict = std::move(verdict)] {
      if (verdict.kind != SignInVerdict::Kind::kAllow) return RefuseSignIn(conn, *owned, verdict);
      Serve(conn, *owned, verdict.identity);
    });
  });
}

void Endpoint::Serve(const std::shared_ptr<Connection>& conn, Request& req, const Identity& who) {
  const std::string& subject = who.subject;
  // A POST's version is checked with its body, which says how to answer.
  if (auto version = req.find(kVersionHeader); req.method() != beast_http::verb::post &&
                                               version != req.end() &&
                                               !mcp::FindRevision(version->value())) {
    return conn->Respond(RpcRefusal(req, beast_http::status::bad_request,
                                    "Bad Request: Unsupported protocol version"));
  }
  // The stateless revision has no session to stream or end: its only
  // method is POST.
  if (const mcp::Revision* revision = mcp::FindRevision(Header(req, kVersionHeader));
      revision && revision->stateless && req.method() != beast_http::verb::post) {
    Response res = Plain(req, beast_http::status::method_not_allowed, "method not allowed");
    res.set(beast_http::field::allow, "POST");
    return conn->Respond(std::move(res));
  }
  // Only POST receives the full Identity, which it needs for the write-scope check. GET and DELETE
  // need only the subject, for SessionOf.
  switch (req.method()) {
    case beast_http::verb::post:
      return Post(conn, req, who);
    case beast_http::verb::get:
      return Get(conn, req, subject);
    case beast_http::verb::delete_:
      return Delete(conn, req, subject);
    default: {
      Response res = Plain(req, beast_http::status::method_not_allowed, "method not allowed");
      res.set(beast_http::field::allow, "GET, POST, DELETE");
      return conn->Respond(std::move(res));
    }
  }
}

void Endpoint::Metadata(const std::shared_ptr<Connection>& conn, const Request& req) {
  // The document is public, for any page to read; only the Host check
  // against DNS rebinding applies.
  if (CheckRequest(rules_, {.host = Header(req, "Host")}) != Verdict::kAllow) {
    return conn->Respond(Plain(req, beast_http::status::forbidden, "forbidden"));
  }
  if (req.method() != beast_http::verb::get && req.method() != beast_http::verb::head) {
    Response res = Plain(req, beast_http::status::method_not_allowed, "method not allowed");
    res.set(beast_http::field::allow, "GET, HEAD");
    return conn->Respond(std::move(res));
  }
  // rules_.sign_in is non-null here, because Handle routes to Metadata only after testing it.
  Response res = JsonAnswer(req.version(), beast_http::status::ok, rules_.sign_in->metadata());
  // Any origin may read the document, and caches may keep it for an hour.
  res.set(beast_http::field::access_control_allow_origin, "*");
  res.set(beast_http::field::cache_control, "max-age=3600");
  conn->Respond(std::move(res));
}

void Endpoint::RefuseSignIn(const std::shared_ptr<Connection>& conn, const Request& req,
                            const SignInVerdict& verdict) {
  using Kind = SignInVerdict::Kind;
  // A request without a token is how every client begins; refused tokens
  // are worth a line.
  if (!verdict.reason.empty() && verdict.reason != "no token") {
    Log("sign-in: refused a request: " + verdict.reason);
  }
  // kBadRequest and kForbidden pass the reason on to the client. Every other kind gets a bare
  // "Unauthorized" and relies on the challenge.
  auto [status, message] =
      verdict.kind == Kind::kBadRequest
          ? std::pair{beast_http::status::bad_request, "Bad Request: " + verdict.reason}
      : verdict.kind == Kind::kForbidden
          ? std::pair{beast_http::status::forbidden, "Forbidden: " + verdict.reason}
          : std::pair{beast_http::status::unauthorized, std::string("Unauthorized")};
  Response res = RpcRefusal(req, status, message);
  // The verdict's challenge is sent as WWW-Authenticate, whatever the status.
  res.set(beast_http::field::www_authenticate, verdict.challenge);
  conn->Respond(std::move(res));
}

// Either returns the session, or answers the request itself and returns null: 400 when the header
// is missing, 404 when the session is not found or belongs to another subject. Callers simply
// return on null.
std::shared_ptr<ClientSession> Endpoint::SessionOf(const std::shared_ptr<Connection>& conn,
                                                   const Request& req, const std::string& subject) {
  auto id = req.find(kSessionHeader);
  if (id == req.end()) {
    conn->Respond(RpcRefusal(req, beast_http::status::bad_request,
                             "Bad Request: Mcp-Session-Id header is required"));
    return nullptr;
  }
  auto session = sessions_.Find(std::string(id->value()), std::chrono::steady_clock::now());
  // Another person's session is answered as one that does not exist: its
  // id alone grants nothing.
  if (session && session->subject() != subject) session = nullptr;
  if (!session) conn->Respond(RpcRefusal(req, beast_http::status::not_found, "Session not found"));
  return session;
}

void Endpoint::Post(const std::shared_ptr<Connection>& conn, Request& req, const Identity& who) {
  const std::string& subject = who.subject;
  const std::string_view accept = Header(req, "Accept");
  // json is tested first, so a client that accepts both types gets a whole JSON answer rather than
  // a stream (see the branch on json below).
  const bool json = Accepts(accept, "application/json");
  if (!json && !Accepts(accept, "text/event-stream")) {
    return conn->Respond(
        RpcRefusal(req, beast_http::status::not_acceptable,
                   "Not Acceptable: Client must accept application/json or text/event-stream"));
  }
  // A missing Content-Type passes, and so does any value containing application/json, such as one
  // with a charset parameter.
  if (std::string_view type = Header(req, "Content-Type");
      !type.empty() && text::AsciiLower(type).find("application/json") == std::string::npos) {
    return conn->Respond(RpcRefusal(req, beast_http::status::unsupported_media_type,
                                    "Unsupported Media Type: Content-Type must be "
                                    "application/json"));
  }
  // Admit judges the body together with the routing headers and picks one of five routes: refused
  // (with a ready body and status), ignored, alone, opening a session, or within a named session.
  mcp::Admission admitted =
      mcp::Admit(req.body(), {.names_session = req.find(kSessionHeader) != req.end(),
                              .version = Header(req, kVersionHeader),
                              .method = Header(req, kMethodHeader),
                              .has_name = req.find(kNameHeader) != req.end(),
                              .name = Header(req, kNameHeader)});
  using Route = mcp::Admission::Route;
  if (admitted.route == Route::kRefused) {
    // The admission's numeric status is cast straight to a Beast status.
    Response res{static_cast<beast_http::status>(admitted.status), req.version()};
    res.set(beast_http::field::content_type, "application/json");
    res.body() = std::move(admitted.refusal);
    return conn->Respond(std::move(res));
  }
  if (admitted.route == Route::kIgnored) {
    // An ignored message gets a 202 with an empty body.
    return conn->Respond(Response{beast_http::status::accepted, req.version()});
  }
  mcp::Message& msg = admitted.message;
  // The client's forwarded fields go along with the message, for it alone,
  // with or without a session: a tool call sends them upstream.
  for (const auto& [inbound, upstream] : forwarded_) {
    if (auto it = req.find(inbound); it != req.end()) {
      msg.upstream_fields.emplace_back(upstream, std::string(it->value()));
    }
  }
  // The missing write scope is computed only under sign-in; otherwise the message keeps its
  // default.
  if (rules_.sign_in) msg.missing_write_scope = rules_.sign_in->MissingWriteScope(who);
  // A listen that names a stateless revision is one, session or not: that
  // revision has no sessions.
  if (listening_.hub && msg.kind == mcp::Message::Kind::kRequest &&
      msg.method == "subscriptions/listen" && mcp::RequestedVersion(msg.params)) {
    return Listen(conn, req, msg);
  }
  if (admitted.route == Route::kAlone) return PostAlone(conn, req, std::move(msg), subject);
  std::shared_ptr<ClientSession> session;
  // Creating a session can fail when too many exist. The 503 then asks the client to wait until
  // the next session would expire.
  if (admitted.route == Route::kOpensSession) {
    const auto now = std::chrono::steady_clock::now();
    session = sessions_.Create(now, subject);
    if (!session) {
      return conn->Respond(Unavailable(req.version(), "Service Unavailable: too many sessions",
                                       sessions_.UntilNextExpiry(now)));
    }
  } else if (session = SessionOf(conn, req, subject); !session) {
    return;
  }

  // A message that is not a request (a notification or a response from the client) is delivered
  // with no channel and gets a 202 at once.
  if (msg.kind != mcp::Message::Kind::kRequest) {
    session->protocol().Deliver(msg);
    return conn->Respond(Response{beast_http::status::accepted, req.version()});
  }
  const unsigned version = req.version();
  // Only the id and version are captured, so the answer callback holds no reference to the
  // session.
  const std::string session_id = session->id();
  mcp::Channel channel = mcp::kOnlyChannel;
  if (json) {
    // Expect registers a callback for the answer to msg.id and returns the channel to deliver the
    // message on. The callback may run later than this call.
    channel = session->transport().Expect(msg.id, [conn, version, session_id](std::string answer) {
      if (answer.empty()) {  // the session ended first
        return conn->Respond(
            RpcRefusal(version, beast_http::status::not_found, "Session not found"));
      }
      Response res{beast_http::status::ok, version};
      res.set(beast_http::field::content_type, "application/json");
      res.set(kSessionHeader, session_id);
      res.body() = std::move(answer);
      conn->Respond(std::move(res));
    });
  } else {
    Response head{beast_http::status::ok, version};
    head.set(kSessionHeader, session_id);
    // The stream branch: StreamAnswer names both the answer stream and the channel, and
    // ServeAnswer begins the stream from sequence 0.
    const RoutingTransport::AnswerRoute route = session->transport().StreamAnswer(msg.id);
    channel = route.channel;
    ServeAnswer(conn, std::move(head), session, route.stream, 0, Primes(req));
  }
  // Delivery comes only after the answer path is registered, whichever branch was taken.
  session->protocol().Deliver(msg, channel);
}

void Endpoint::PostAlone(const std::shared_ptr<Connection>& conn, const Request& req,
                         mcp::Message msg, const std::string& subject) {
  // A session of its own, which nothing else sees and which ends once it
  // has answered: what one such request loads or fails changes nothing for
  // any other client.
  auto [key, session] = sessions_.OpenAlone(subject);
  const unsigned version = req.version();
  const mcp::Channel channel =
      session->transport().Expect(msg.id, [this, conn, version, key](std::string answer) {
        if (answer.empty()) {  // the server is ending
          conn->Respond(RpcRefusal(version, beast_http::status::service_unavailable,
                                   "Service Unavailable: the request was not answered"));
        } else {
          Response res{beast_http::status::ok, version};
          res.set(beast_http::field::content_type, "application/json");
          res.body() = std::move(answer);
          conn->Respond(std::move(res));
        }
        // The lone session ends after either kind of answer, so it lasts only for its one request.
        sessions_.EndAlone(key);
      });
  session->protocol().Deliver(msg, channel);
}

void Endpoint::Listen(const std::shared_ptr<Connection>& conn, const Request& req,
                      const mcp::Message& msg) {
  const unsigned version = req.version();
  const std::string asked = mcp::RequestedVersion(msg.params).value_or("");
  // Only a known stateless revision may listen. Otherwise the error names the version asked for
  // and carries the request's id.
  if (const mcp::Revision* r = mcp::FindRevision(asked); !r || !r->stateless) {
    return conn->Respond(JsonAnswer(version, beast_http::status::bad_request,
                                    mcp::UnsupportedVersionLine(msg.id, asked)));
  }
  // On failure, filter's error() goes back as a JSON-RPC error carrying the request's id.
  auto filter = mcp::ListenFilterOf(msg.params);
  if (!filter) {
    return conn->Respond(JsonAnswer(version, beast_http::status::bad_request,
                                    mcp::ErrorLine(msg.id, filter.error())));
  }
  if (!Accepts(Header(req, "Accept"), "text/event-stream")) {
    return conn->Respond(
        JsonAnswer(version, beast_http::status::not_acceptable,
                   mcp::ErrorLine(msg.id, {mcp::kInvalidRequest,
                                           "Not Acceptable: subscriptions/listen answers with "
                                           "text/event-stream"})));
  }
  // The stream's events are written on this thread once this returns, so
  // after the head that BeginEvents writes: a connection drops events of a
  // stream it has not begun.
  const uint64_t ticket = listening_.hub->Open(
      msg.id, *filter, std::make_shared<EventStream>(listening_.executor, conn));
  // A ticket of 0 means the hub refused another listener.
  if (ticket == 0) {
    return conn->Respond(JsonAnswer(version, beast_http::status::service_unavailable,
                                    mcp::ErrorLine(msg.id, mcp::TooManyListeners())));
  }
  Response head{beast_http::status::ok, version};
  // A proxy that buffers would hold the notices back.
  head.set("X-Accel-Buffering", "no");
  // The hub is held weakly, so the connection's on_gone does not keep it alive. Closing by ticket
  // removes this one listener.
  std::weak_ptr<mcp::Subscriptions> hub = listening_.hub;
  conn->BeginEvents(std::move(head), [hub, ticket] {
    if (auto h = hub.lock()) h->Close(ticket);
  });
}

// Returns false, and writes nothing, when the transport does not know the stream. Get then falls
// back to the session's GET stream.
bool Endpoint::ServeAnswer(const std::shared_ptr<Connection>& conn, Response head,
                           const std::shared_ptr<ClientSession>& session, uint64_t stream,
                           uint64_t after, bool prime) {
  RoutingTransport& transport = session->transport();
  if (!transport.KnowsAnswer(stream)) return false;
  // The head goes first: the connection drops events of a stream it has
  // not begun.
  auto ticket = std::make_shared<uint64_t>(0);
  std::weak_ptr<ClientSession> weak = session;
  conn->BeginEvents(std::move(head), [weak, stream, ticket] {
    if (auto s = weak.lock()) s->transport().DetachAnswer(stream, *ticket);
  });
  // The priming event follows the head and comes before any attached event. Its id gives the
  // position the stream starts from.
  if (prime) conn->Prime(EventId(stream, after), kRetryMs);
  std::weak_ptr<Connection> weak_conn = conn;
  *ticket = transport.AttachAnswer(
      stream, after,
      [weak_conn](const std::string& id, const std::string& data) {
        if (auto c = weak_conn.lock()) c->Event(id, data);
      },
      [weak_conn] {
        if (auto c = weak_conn.lock()) c->EndEvents();
      });
  return true;
}

void Endpoint::Get(const std::shared_ptr<Connection>& conn, const Request& req,
                   const std::string& subject) {
  if (!Accepts(Header(req, "Accept"), "text/event-stream")) {
    return conn->Respond(RpcRefusal(req, beast_http::status::not_acceptable,
                                    "Not Acceptable: Client must accept text/event-stream"));
  }
  std::shared_ptr<ClientSession> session = SessionOf(conn, req, subject);
  if (!session) return;
  Response head{beast_http::status::ok, req.version()};
  head.set(kSessionHeader, session->id());
  // A Last-Event-ID resumes the stream its event was on. One this session
  // no longer knows (or that is no id of ours) opens the GET stream, as if
  // none were sent.
  const bool prime = Primes(req);
  std::optional<EventPosition> from = ParseEventId(Header(req, kLastEventHeader));
  // An id on an answer stream is tried first. If ServeAnswer declines it, the request falls
  // through to the GET stream, and after stays empty, because the id was not on the GET stream.
  if (from && from->stream != RoutingTransport::kGetStream &&
      ServeAnswer(conn, head, session, from->stream, from->sequence, prime)) {
    return;
  }
  std::optional<uint64_t> after;
  // Only an id on the GET stream itself resumes that stream after its sequence.
  if (from && from->stream == RoutingTransport::kGetStream) after = from->sequence;
  RoutingTransport& transport = session->transport();
  // A session allows one GET stream at a time; a second GET gets a 409 while the first is open.
  if (transport.HasStream()) {
    return conn->Respond(RpcRefusal(req, beast_http::status::conflict,
                                    "Conflict: this session's event stream is already open"));
  }
  std::weak_ptr<ClientSession> weak = session;
  std::weak_ptr<Connection> weak_conn = conn;
  // When the connection goes away, the session's stream is closed, so a later GET can open it
  // again.
  conn->BeginEvents(std::move(head), [weak] {
    if (auto s = weak.lock()) s->transport().CloseStream();
  });
  // StreamStartId(after) supplies the priming id for either a fresh stream or a resumed one.
  if (prime) conn->Prime(transport.StreamStartId(after), kRetryMs);
  transport.OpenStream(
      [weak_conn](const std::string& id, const std::string& data) {
        if (auto c = weak_conn.lock()) c->Event(id, data);
      },
      [weak_conn] {
        if (auto c = weak_conn.lock()) c->EndEvents();
      },
      after);
}

void Endpoint::Delete(const std::shared_ptr<Connection>& conn, const Request& req,
                      const std::string& subject) {
  std::shared_ptr<ClientSession> session = SessionOf(conn, req, subject);
  if (!session) return;
  // The session is removed by id only after SessionOf has matched its subject. The 200 has an
  // empty body.
  sessions_.Remove(session->id());
  conn->Respond(Response{beast_http::status::ok, req.version()});
}

}  // namespace korvel::httpd
