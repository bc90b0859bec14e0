/*
 * Implements the bookshop Store as three id-keyed maps guarded by one mutex. Each public method
 * holds mu_ for its whole body and hands back copies, so callers never touch the maps unlocked.
 * Ids come from per-kind counters that only increase. Failures come back as ApiError through
 * std::expected, built by the not-found helpers below or inline for author and stock checks. The
 * constructor seeds data through the same locking methods, so it must not hold mu_ itself.
 */
#include "store.h"

#include <cmath>
#include <utility>

#include "util/text.h"

namespace korvel::demo {

namespace {

// The suggestion names an operation the caller can use to find ids that do exist.
ApiError BookNotFound(int64_t id) {
  return {404, "NOT_FOUND", "No book with id " + std::to_string(id) + ".",
          "Call listBooks to see the books that exist."};
}

ApiError AuthorNotFound(int64_t id) {
  return {404, "NOT_FOUND", "No author with id " + std::to_string(id) + ".",
          "Call listAuthors to see the authors that exist."};
}

ApiError OrderNotFound(int64_t id) {
  return {404, "NOT_FOUND", "No order with id " + std::to_string(id) + ".",
          "placeOrder returns the id of each new order."};
}

// A copy of the record with id, or not_found(id).
template <typename T>
Outcome<T> Find(const std::map<int64_t, T>& records, int64_t id, ApiError (*not_found)(int64_t)) {
  // Returns a copy, so the caller can read it after the lock is released.
  auto it = records.find(id);
  if (it == records.end()) return std::unexpected(not_found(id));
  return it->second;
}

}  // namespace

// Authors come first so that they get ids 1, 2 and 3, which the seed books' author fields refer
// to.
Store::Store() {
  AddAuthor("Ursula K. Le Guin", 1929);
  AddAuthor("Italo Calvino", 1923);
  AddAuthor("Mary Beard", 1955);
  struct Seed {
    const char* title;
    const char* genre;
    int64_t author;
    double price;
    int64_t stock;
  };
  const Seed seeds[] = {
      {"A Wizard of Earthsea", "fantasy", 1, 8.99, 5},
      {"The Left Hand of Darkness", "fiction", 1, 9.5, 3},
      {"Invisible Cities", "fiction", 2, 11, 2},
      {"The Baron in the Trees", "fiction", 2, 10.25, 4},
      {"SPQR", "history", 3, 14.5, 0},
  };
  // Each seed names an existing author, so every AddBook succeeds and the books get ids 1 to 5 in
  // array order.
  for (const Seed& s : seeds) {
    (void)AddBook({.title = s.title,
                   .genre = s.genre,
                   .author_id = s.author,
                   .price = s.price,
                   .stock = s.stock});
  }
}

std::vector<Book> Store::ListBooks(const BookFilter& filter) const {
  // Lowercased once, before taking the lock; each title is lowercased per book.
  std::string needle = text::ToLower(filter.title_contains);
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Book> out;
  for (const auto& [id, book] : books_) {
    // The limit is checked before the filters, so a limit of 0 or less returns nothing. Example:
    // genre "fiction" with limit 2 collects books 2 and 3, then stops at book 4.
    if (static_cast<int64_t>(out.size()) >= filter.limit) break;
    if (!filter.genre.empty() && book.genre != filter.genre) continue;
    // Author ids start at 1, so 0 can safely mean "any author".
    if (filter.author_id != 0 && book.author_id != filter.author_id) continue;
    if (!needle.empty() && text::ToLower(book.title).find(needle) == std::string::npos) continue;
    out.push_back(book);
  }
  return out;
}

Outcome<Book> Store::GetBook(int64_t id) const {
  std::lock_guard<std::mutex> lock(mu_);
  return Find(books_, id, BookNotFound);
}

Outcome<Book> Store::AddBook(Book book) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!authors_.contains(book.author_id)) {
    return std::unexpected(ApiError{422, "UNKNOWN_AUTHOR",
                                    "No author with id " + std::to_string(book.author_id) + ".",
                                    "Call listAuthors, or createAuthor first."});
  }
  // A deleted book's id is never handed out again, because next_book_ only grows.
  book.id = next_book_++;
  books_[book.id] = book;
  return book;
}

Outcome<Book> Store::UpdateBook(int64_t id, const BookPatch& patch) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = books_.find(id);
  if (it == books_.end()) return std::unexpected(BookNotFound(id));
  // Edits the stored book in place and returns a copy; author_id cannot be patched.
  Book& book = it->second;
  if (patch.title) book.title = *patch.title;
  if (patch.genre) book.genre = *patch.genre;
  if (patch.price) book.price = *patch.price;
  if (patch.stock) book.stock = *patch.stock;
  return book;
}

Outcome<void> Store::DeleteBook(int64_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  if (books_.erase(id) == 0) return std::unexpected(BookNotFound(id));
  return {};
}

size_t Store::BookCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return books_.size();
}

std::vector<Author> Store::ListAuthors() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Author> out;
  for (const auto& [id, author] : authors_) out.push_back(author);
  return out;
}

Outcome<Author> Store::GetAuthor(int64_t id) const {
  std::lock_guard<std::mutex> lock(mu_);
  return Find(authors_, id, AuthorNotFound);
}

Author Store::AddAuthor(std::string name, std::optional<int64_t> born) {
  std::lock_guard<std::mutex> lock(mu_);
  Author author{next_author_++, std::move(name), born};
  authors_[author.id] = author;
  return author;
}

Outcome<Order> Store::PlaceOrder(int64_t book_id, int64_t quantity) {
  std::lock_guard<std::mutex> lock(mu_);
  auto book = books_.find(book_id);
  if (book == books_.end()) return std::unexpected(BookNotFound(book_id));
  // Example: SPQR has stock 0, so ordering 1 copy gives 409 "Only 0 copies…"; a stock of 1 gives
  // "copy".
  if (book->second.stock < quantity) {
    return std::unexpected(ApiError{409, "OUT_OF_STOCK",
                                    "Only " + std::to_string(book->second.stock) + " cop" +
                                        (book->second.stock == 1 ? "y" : "ies") + " of \"" +
                                        book->second.title + "\" in stock.",
                                    "Order fewer copies, or restock with updateBook."});
  }
  // The stock change and the order record happen under the same lock, so two concurrent orders
  // cannot both take the last copies.
  book->second.stock -= quantity;
  // Rounded to cents so totals read like prices (3 x 8.99 is 26.97, not
  // 26.970000000000002).
  double total = std::round(book->second.price * static_cast<double>(quantity) * 100) / 100;
  Order order{next_order_++, book_id, quantity, total};
  orders_[order.id] = order;
  return order;
}

Outcome<Order> Store::GetOrder(int64_t id) const {
  std::lock_guard<std::mutex> lock(mu_);
  return Find(orders_, id, OrderNotFound);
}

}  // namespace korvel::demo
