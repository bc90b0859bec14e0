/*
 * Implements the demo bookshop's routes. Each handler checks its path id, query parameters or JSON
 * body with the request helpers, calls the Store, and turns the result into a JSON reply or a
 * structured error. Store methods return an Outcome, which Reply converts into either the error or
 * the item with the route's success status. Bind lets plain function pointers share the one Store.
 * InstallRoutes also adds an error handler, so failures no handler answered still get the
 * structured body, an exception handler that answers 500, and a request log.
 */
#include "api.h"

#include <boost/json.hpp>
#include <exception>
#include <limits>
#include <vector>

#include "openapi.h"
#include "request.h"
#include "util/log.h"

namespace korvel::demo {

namespace {

namespace bj = boost::json;
using httplib::Request;
using httplib::Response;

// 1 << 20 is 1,048,576 bytes, the 1 MiB that the 413 fallback message names; InstallRoutes sets it
// as the server's payload limit.
constexpr size_t kMaxBody = 1 << 20;

bj::value ToJSON(const Book& b) {
  return bj::object{{"id", b.id},       {"title", b.title},
                    {"genre", b.genre}, {"authorId", b.author_id},
                    {"price", b.price}, {"stock", b.stock}};
}

bj::value ToJSON(const Author& a) {
  bj::object o{{"id", a.id}, {"name", a.name}};
  // An author without a birth year has no "born" key at all, rather than a null.
  if (a.born) o["born"] = *a.born;
  return o;
}

bj::value ToJSON(const Order& o) {
  return bj::object{
      {"id", o.id}, {"bookId", o.book_id}, {"quantity", o.quantity}, {"total", o.total}};
}

template <typename T>
bj::value ToJSON(const std::vector<T>& items) {
  // Each element goes through its own type's overload, so a list of books, authors or orders
  // becomes a JSON array; an empty vector becomes [].
  bj::array out;
  for (const T& item : items) out.push_back(ToJSON(item));
  return out;
}

template <typename T>
void Reply(Response& res, int status, const Outcome<T>& out) {
  // An error keeps its own status; status is used only on success, which is how creation routes
  // answer 201 and reads answer 200.
  if (!out) return ReplyError(res, out.error());
  ReplyJSON(res, status, ToJSON(*out));
}

// Body fields, as the document's BookFields, NewBook, NewAuthor and NewOrder
// schemas describe them.
Field MakeField(std::string_view name, Kind kind, bool required,
                double minimum = -std::numeric_limits<double>::infinity()) {
  Field f;
  f.name = name;
  f.kind = kind;
  f.required = required;
  // The default minimum is minus infinity, so text fields, and integers given kAny, have no lower
  // bound.
  f.minimum = minimum;
  return f;
}
Field Text(std::string_view name, bool required) {
  return MakeField(name, Kind::kString, required);
}
Field Genre(bool required) {
  Field f = MakeField("genre", Kind::kString, required);
  // Genre takes the same kGenres set that ListBooks passes to QueryEnum, so bodies and queries
  // accept the same genres.
  f.allowed = kGenres;
  return f;
}
Field Integer(std::string_view name, bool required, double minimum) {
  return MakeField(name, Kind::kInteger, required, minimum);
}
Field Number(std::string_view name, bool required, double minimum) {
  return MakeField(name, Kind::kNumber, required, minimum);
}

constexpr double kAny = -std::numeric_limits<double>::infinity();
// Every field here is optional because this table serves PATCH; UpdateBook itself rejects a body
// that sets none of them.
const Field kBookFields[] = {Genre(false), Number("price", false, 0), Integer("stock", false, 0),
                             Text("title", false)};
// Creation requires authorId of at least 1, genre, price of at least 0 and title; stock may be
// left out and CreateBook then stores 0.
const Field kNewBookFields[] = {Integer("authorId", true, 1), Genre(true), Number("price", true, 0),
                                Integer("stock", false, 0), Text("title", true)};
const Field kNewAuthorFields[] = {Integer("born", false, kAny), Text("name", true)};
const Field kNewOrderFields[] = {Integer("bookId", true, 1), Integer("quantity", true, 1)};

Outcome<int64_t> BookIdOf(const Request& req) {
  // matches[1] is the ([^/]+) capture of the route pattern, so any text without a slash, such as
  // "abc", reaches ParseId.
  return ParseId(req.matches[1].str(), "book", "listBooks");
}
Outcome<int64_t> AuthorIdOf(const Request& req) {
  return ParseId(req.matches[1].str(), "author", "listAuthors");
}

void Health(Store& store, const Request&, Response& res) {
  ReplyJSON(res, 200, bj::object{{"status", "ok"}, {"books", store.BookCount()}});
}

void ListBooks(Store& store, const Request& req, Response& res) {
  // Each query parameter is checked in turn, and the first bad one answers with its error before
  // the store is read.
  auto genre = QueryEnum(req, "genre", kGenres);
  if (!genre) return ReplyError(res, genre.error());
  auto author = QueryInteger(req, "authorId", 0, 1, INT64_MAX);
  if (!author) return ReplyError(res, author.error());
  auto limit = QueryInteger(req, "limit", 20, 1, 100);
  if (!limit) return ReplyError(res, limit.error());
  BookFilter filter{*genre, *author, req.get_param_value("title"), *limit};
  ReplyJSON(res, 200, ToJSON(store.ListBooks(filter)));
}

void CreateBook(Store& store, const Request& req, Response& res) {
  auto body = ReadBody(req, kNewBookFields);
  if (!body) return ReplyError(res, body.error());
  // The unchecked dereferences of title, genre, authorId and price rely on ReadBody having
  // accepted kNewBookFields, where all four are required.
  Book book{.title = *StringField(*body, "title"),
            .genre = *StringField(*body, "genre"),
            .author_id = *IntegerField(*body, "authorId"),
            .price = *NumberField(*body, "price"),
            .stock = IntegerField(*body, "stock").value_or(0)};
  Reply(res, 201, store.AddBook(std::move(book)));
}

void GetBook(Store& store, const Request& req, Response& res) {
  auto id = BookIdOf(req);
  if (!id) return ReplyError(res, id.error());
  Reply(res, 200, store.GetBook(*id));
}

void UpdateBook(Store& store, const Request& req, Response& res) {
  auto id = BookIdOf(req);
  if (!id) return ReplyError(res, id.error());
  auto body = ReadBody(req, kBookFields);
  if (!body) return ReplyError(res, body.error());
  BookPatch patch{StringField(*body, "title"), StringField(*body, "genre"),
                  NumberField(*body, "price"), IntegerField(*body, "stock")};
  // For a body of {}, every patch member is empty, so the request gets a 400 without reaching the
  // store.
  if (!patch.title && !patch.genre && !patch.price && !patch.stock) {
    return ReplyError(res, {400, "MISSING_FIELD", "Nothing to update.",
                            "Send at least one of genre, price, stock, title."});
  }
  Reply(res, 200, store.UpdateBook(*id, patch));
}

void DeleteBook(Store& store, const Request& req, Response& res) {
  auto id = BookIdOf(req);
  if (!id) return ReplyError(res, id.error());
  auto done = store.DeleteBook(*id);
  if (!done) return ReplyError(res, done.error());
  // A successful delete answers 204 with no body.
  res.status = 204;
}

void ListAuthors(Store& store, const Request&, Response& res) {
  ReplyJSON(res, 200, ToJSON(store.ListAuthors()));
}

void CreateAuthor(Store& store, const Request& req, Response& res) {
  auto body = ReadBody(req, kNewAuthorFields);
  if (!body) return ReplyError(res, body.error());
  Author author = store.AddAuthor(*StringField(*body, "name"), IntegerField(*body, "born"));
  ReplyJSON(res, 201, ToJSON(author));
}

void GetAuthor(Store& store, const Request& req, Response& res) {
  auto id = AuthorIdOf(req);
  if (!id) return ReplyError(res, id.error());
  Reply(res, 200, store.GetAuthor(*id));
}

void ListAuthorBooks(Store& store, const Request& req, Response& res) {
  auto id = AuthorIdOf(req);
  if (!id) return ReplyError(res, id.error());
  auto limit = QueryInteger(req, "limit", 20, 1, 100);
  if (!limit) return ReplyError(res, limit.error());
  // The author is looked up first, so an unknown id gets the author's not-found error and not an
  // empty list.
  auto author = store.GetAuthor(*id);
  if (!author) return ReplyError(res, author.error());
  BookFilter filter;
  filter.author_id = *id;
  filter.limit = *limit;
  ReplyJSON(res, 200, ToJSON(store.ListBooks(filter)));
}

void PlaceOrder(Store& store, const Request& req, Response& res) {
  auto body = ReadBody(req, kNewOrderFields);
  if (!body) return ReplyError(res, body.error());
  Reply(res, 201,
        store.PlaceOrder(*IntegerField(*body, "bookId"), *IntegerField(*body, "quantity")));
}

void GetOrder(Store& store, const Request& req, Response& res) {
  // Order ids are parsed here directly because only this route takes one.
  auto id = ParseId(req.matches[1].str(), "order", "placeOrder");
  if (!id) return ReplyError(res, id.error());
  Reply(res, 200, store.GetOrder(*id));
}

// The error body for failures that no route handler answered: unknown
// routes, oversized bodies, and requests the HTTP layer could not read.
ApiError FallbackError(const Request& req, int status) {
  // The status picks the message. For example, 413 from an over-limit body gives
  // PAYLOAD_TOO_LARGE, and an unlisted status such as 405 gives code "HTTP_405".
  switch (status) {
    case 404:
      return {404, "NOT_FOUND", "No route for " + req.method + " " + req.path + ".",
              "GET /openapi.json describes every operation of this API."};
    case 400:
      return {400, "BAD_REQUEST", "The HTTP request could not be read.",
              "A POST, PUT or PATCH needs a Content-Length header (0 when there is no body)."};
    case 413:
      return {413, "PAYLOAD_TOO_LARGE", "Request body is larger than 1 MiB.",
              "Send a smaller body."};
    default:
      return {status, "HTTP_" + std::to_string(status),
              "Request failed with status " + std::to_string(status) + ".", ""};
  }
}

using Route = void (*)(Store&, const Request&, Response&);

httplib::Server::Handler Bind(Store& store, Route route) {
  // The lambda captures store by reference, which is why the header requires the store to outlive
  // the server.
  return [&store, route](const Request& req, Response& res) { route(store, req, res); };
}

}  // namespace

void InstallRoutes(httplib::Server& server, Store& store) {
  server.Get("/openapi.json", [](const Request&, Response& res) {
    res.set_content(std::string(OpenAPIDocument()), "application/json");
  });
  server.Get("/health", Bind(store, Health));
  server.Get("/books", Bind(store, ListBooks));
  server.Post("/books", Bind(store, CreateBook));
  server.Get(R"(/books/([^/]+))", Bind(store, GetBook));
  server.Patch(R"(/books/([^/]+))", Bind(store, UpdateBook));
  server.Delete(R"(/books/([^/]+))", Bind(store, DeleteBook));
  server.Get("/authors", Bind(store, ListAuthors));
  server.Post("/authors", Bind(store, CreateAuthor));
  server.Get(R"(/authors/([^/]+))", Bind(store, GetAuthor));
  // Since ([^/]+) cannot span a slash, /authors/7/books matches only this route and not the
  // single-author one above.
  server.Get(R"(/authors/([^/]+)/books)", Bind(store, ListAuthorBooks));
  server.Post("/orders", Bind(store, PlaceOrder));
  server.Get(R"(/orders/([^/]+))", Bind(store, GetOrder));

  server.set_payload_max_length(kMaxBody);
  using Handled = httplib::Server::HandlerResponse;
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const Request& req, Response& res) {
        // Handlers that already wrote an error body keep it; only empty-bodied failures such as
        // unknown routes, oversized bodies or unreadable requests get the fallback.
        if (!res.body.empty()) return Handled::Unhandled;  // a route's own error body
        ReplyError(res, FallbackError(req, res.status));
        return Handled::Handled;
      }));
  // A std::exception's what() text goes into both the log and the 500 body; any other thrown type
  // is reported as "unknown exception".
  server.set_exception_handler([](const Request& req, Response& res, std::exception_ptr ep) {
    std::string what = "unknown exception";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    Log("error in " + req.method + " " + req.path + ": " + what);
    ReplyError(res, {500, "INTERNAL", "The bookshop failed: " + what + ".", ""});
  });
  server.set_logger([](const Request& req, const Response& res) {
    // The log line uses target, which keeps the query string, while the exception log uses path.
    Log(req.method + " " + req.target + " -> " + std::to_string(res.status));
  });
}

}  // namespace korvel::demo
