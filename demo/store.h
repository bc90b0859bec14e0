// The demo bookshop's state: authors, books and orders held in memory behind
// one mutex. Every operation checks what only the state can tell (does the
// book exist, is there enough stock) and reports it as an ApiError.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::demo {

// A failure the API reports to its caller: the HTTP status and the
// structured error body {"code", "message", "suggestion"}.
struct ApiError {
  int status = 400;
  std::string code;
  std::string message;
  std::string suggestion;  // empty: left out of the body
};

template <typename T>
using Outcome = std::expected<T, ApiError>;

// The genres a book may have; the document's Genre enum lists the same.
inline constexpr std::array<std::string_view, 5> kGenres = {"fantasy", "fiction", "history",
                                                            "poetry", "science"};

struct Author {
  int64_t id = 0;
  std::string name;
  std::optional<int64_t> born;  // year of birth, when known
};

struct Book {
  int64_t id = 0;
  std::string title;
  std::string genre;  // one of kGenres
  int64_t author_id = 0;
  double price = 0;
  int64_t stock = 0;
};

struct Order {
  int64_t id = 0;
  int64_t book_id = 0;
  int64_t quantity = 0;
  double total = 0;  // price times quantity at the time of the order
};

// Which books ListBooks returns: empty or zero fields do not filter.
struct BookFilter {
  std::string genre;
  int64_t author_id = 0;
  std::string title_contains;  // case-insensitive
  int64_t limit = 20;
};

// A partial update of a book: only the fields that are set change.
struct BookPatch {
  std::optional<std::string> title;
  std::optional<std::string> genre;
  std::optional<double> price;
  std::optional<int64_t> stock;
};

class Store {
 public:
  // Starts with a few authors and books so the demo has something to show.
  Store();

  // Books matching the filter in id order, at most filter.limit of them.
  std::vector<Book> ListBooks(const BookFilter& filter) const;
  // Fails with 404 NOT_FOUND when there is no such book.
  Outcome<Book> GetBook(int64_t id) const;
  // Gives the book a new id. Fails with 422 UNKNOWN_AUTHOR when its author
  // does not exist.
  Outcome<Book> AddBook(Book book);
  Outcome<Book> UpdateBook(int64_t id, const BookPatch& patch);
  Outcome<void> DeleteBook(int64_t id);
  size_t BookCount() const;

  std::vector<Author> ListAuthors() const;
  Outcome<Author> GetAuthor(int64_t id) const;
  Author AddAuthor(std::string name, std::optional<int64_t> born);

  // Takes quantity copies out of stock. Fails with 404 NOT_FOUND for an
  // unknown book and 409 OUT_OF_STOCK when there are too few copies.
  Outcome<Order> PlaceOrder(int64_t book_id, int64_t quantity);
  Outcome<Order> GetOrder(int64_t id) const;

 private:
  mutable std::mutex mu_;
  std::map<int64_t, Author> authors_;
  std::map<int64_t, Book> books_;
  std::map<int64_t, Order> orders_;
  int64_t next_author_ = 1;
  int64_t next_book_ = 1;
  int64_t next_order_ = 1;
};

}  // namespace korvel::demo
