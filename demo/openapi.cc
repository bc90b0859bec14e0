/*
 * Holds the demo bookshop's OpenAPI 3.0.3 description as a single raw string literal and hands it
 * out unchanged. The text is neither parsed nor checked here, so a JSON mistake in it reaches
 * every reader of /openapi.json. Operations point into components through "#/components/..."
 * references. Renaming a component therefore means updating every $ref that names it. The schemas
 * build on each other through allowOf: NewBook adds authorId and its required list to BookFields,
 * and Book adds id to NewBook. A change to BookFields therefore shows up in all three. The enum of
 * genres appears twice, once inline in listBooks and once as the Genre schema, and both must be
 * kept equal by hand.
 */
#include "openapi.h"

namespace korvel::demo {

namespace {

// Kept by hand beside the routes. It shows off what an agent meets in real
// descriptions: shared parameters by reference (also at path-item level), a
// request body that is a reference to an allOf, enums inline and by
// reference, an operation in two categories and one without tags or
// operationId.
constexpr std::string_view kDocument = R"json({
  "openapi": "3.0.3",
  "info": {
    "title": "Korvel demo bookshop",
    "version": "1.0.0",
    "description": "A small in-memory bookshop to try korvel-mcp with. Its state is lost when it stops."
  },
  "tags": [
    {"name": "authors", "description": "The people who write the books"},
    {"name": "books", "description": "The catalogue"},
    {"name": "orders", "description": "Buying books"}
  ],
  "paths": {
    "/health": {
      "get": {
        "summary": "Check that the bookshop is up",
        "description": "Answers with the status and the number of books in the catalogue.",
        "responses": {
          "200": {"description": "Up", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Health"}}}}
        }
      }
    },
    "/books": {
      "get": {
        "operationId": "listBooks",
        "tags": ["books"],
        "summary": "List books, optionally filtered",
        "description": "Books in id order. Filter by genre, by author or by a piece of the title.",
        "parameters": [
          {"name": "genre", "in": "query", "description": "Only books of this genre",
           "schema": {"type": "string", "enum": ["fantasy", "fiction", "history", "poetry", "science"]}},
          {"name": "authorId", "in": "query", "description": "Only books by this author",
           "schema": {"type": "integer", "minimum": 1}},
          {"name": "title", "in": "query", "description": "Case-insensitive piece of the title",
           "schema": {"type": "string"}},
          {"$ref": "#/components/parameters/Limit"}
        ],
        "responses": {
          "200": {"description": "The books", "content": {"application/json": {"schema": {"type": "array", "items": {"$ref": "#/components/schemas/Book"}}}}},
          "400": {"$ref": "#/components/responses/BadRequest"}
        }
      },
      "post": {
        "operationId": "createBook",
        "tags": ["books"],
        "summary": "Add a book to the catalogue",
        "description": "The author must exist already (see createAuthor). Answers with the new book and its id.",
        "requestBody": {
          "required": true,
          "content": {"application/json": {"schema": {"$ref": "#/components/schemas/NewBook"}}}
        },
        "responses": {
          "201": {"description": "Created", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Book"}}}},
          "400": {"$ref": "#/components/responses/BadRequest"},
          "422": {"description": "The author does not exist", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}}
        }
      }
    },
    "/books/{bookId}": {
      "parameters": [{"$ref": "#/components/parameters/BookId"}],
      "get": {
        "operationId": "getBook",
        "tags": ["books"],
        "summary": "Get one book by id",
        "responses": {
          "200": {"description": "The book", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Book"}}}},
          "400": {"$ref": "#/components/responses/BadRequest"},
          "404": {"$ref": "#/components/responses/NotFound"}
        }
      },
      "patch": {
        "operationId": "updateBook",
        "tags": ["books"],
        "summary": "Change a book's title, genre, price or stock",
        "description": "Only the fields that are sent change; send at least one.",
        "requestBody": {
          "required": true,
          "content": {"application/json": {"schema": {"$ref": "#/components/schemas/BookFields"}}}
        },
        "responses": {
          "200": {"description": "The changed book", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Book"}}}},
          "400": {"$ref": "#/components/responses/BadRequest"},
          "404": {"$ref": "#/components/responses/NotFound"}
        }
      },
      "delete": {
        "operationId": "deleteBook",
        "tags": ["books"],
        "summary": "Remove a book from the catalogue",
        "responses": {
          "204": {"description": "Removed"},
          "400": {"$ref": "#/components/responses/BadRequest"},
          "404": {"$ref": "#/components/responses/NotFound"}
        }
      }
    },
    "/authors": {
      "get": {
        "operationId": "listAuthors",
        "tags": ["authors"],
        "summary": "List all authors",
        "responses": {
          "200": {"description": "The authors", "content": {"application/json": {"schema": {"type": "array", "items": {"$ref": "#/components/schemas/Author"}}}}}
        }
      },
      "post": {
        "operationId": "createAuthor",
        "tags": ["authors"],
        "summary": "Add an author",
        "requestBody": {
          "required": true,
          "content": {"application/json": {"schema": {"$ref": "#/components/schemas/NewAuthor"}}}
        },
        "responses": {
          "201": {"description": "Created", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Author"}}}},
          "400": {"$ref": "#/components/responses/BadRequest"}
        }
      }
    },
    "/authors/{authorId}": {
      "parameters": [{"$ref": "#/components/parameters/AuthorId"}],
      "get": {
        "operationId": "getAuthor",
        "tags": ["authors"],
        "summary": "Get one author by id",
        "responses": {
          "200": {"description": "The author", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Author"}}}},
          "400": {"$ref": "#/components/responses/BadRequest"},
          "404": {"$ref": "#/components/responses/NotFound"}
        }
      }
    },
    "/authors/{authorId}/books": {
      "get": {
        "operationId": "listAuthorBooks",
        "tags": ["authors", "books"],
        "summary": "List the books of one author",
        "parameters": [
          {"$ref": "#/components/parameters/AuthorId"},
          {"$ref": "#/components/parameters/Limit"}
        ],
        "responses": {
          "200": {"description": "The books", "content": {"application/json": {"schema": {"type": "array", "items": {"$ref": "#/components/schemas/Book"}}}}},
          "400": {"$ref": "#/components/responses/BadRequest"},
          "404": {"$ref": "#/components/responses/NotFound"}
        }
      }
    },
    "/orders": {
      "post": {
        "operationId": "placeOrder",
        "tags": ["orders"],
        "summary": "Order copies of a book",
        "description": "Takes the copies out of stock and answers with the order and its total price.",
        "requestBody": {
          "required": true,
          "content": {"application/json": {"schema": {"$ref": "#/components/schemas/NewOrder"}}}
        },
        "responses": {
          "201": {"description": "Ordered", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Order"}}}},
          "400": {"$ref": "#/components/responses/BadRequest"},
          "404": {"$ref": "#/components/responses/NotFound"},
          "409": {"description": "Too few copies in stock", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}}
        }
      }
    },
    "/orders/{orderId}": {
      "get": {
        "operationId": "getOrder",
        "tags": ["orders"],
        "summary": "Get one order by id",
        "parameters": [
          {"name": "orderId", "in": "path", "required": true, "description": "Id of the order, from placeOrder",
           "schema": {"type": "integer", "minimum": 1}}
        ],
        "responses": {
          "200": {"description": "The order", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Order"}}}},
          "400": {"$ref": "#/components/responses/BadRequest"},
          "404": {"$ref": "#/components/responses/NotFound"}
        }
      }
    }
  },
  "components": {
    "parameters": {
      "BookId": {"name": "bookId", "in": "path", "required": true, "description": "Id of the book, from listBooks",
                 "schema": {"type": "integer", "minimum": 1}},
      "AuthorId": {"name": "authorId", "in": "path", "required": true, "description": "Id of the author, from listAuthors",
                   "schema": {"type": "integer", "minimum": 1}},
      "Limit": {"name": "limit", "in": "query", "description": "Most books to return (default 20)",
                "schema": {"type": "integer", "minimum": 1, "maximum": 100, "default": 20}}
    },
    "responses": {
      "BadRequest": {"description": "The request is malformed", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}},
      "NotFound": {"description": "No such thing", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}}
    },
    "schemas": {
      "Genre": {"type": "string", "enum": ["fantasy", "fiction", "history", "poetry", "science"],
                "description": "Shelf the book is filed under"},
      "BookFields": {
        "type": "object",
        "properties": {
          "title": {"type": "string", "description": "Title as printed on the cover"},
          "genre": {"$ref": "#/components/schemas/Genre"},
          "price": {"type": "number", "minimum": 0, "description": "Price in euros"},
          "stock": {"type": "integer", "minimum": 0, "description": "Copies on the shelf (default 0)"}
        }
      },
      "NewBook": {
        "allOf": [
          {"$ref": "#/components/schemas/BookFields"},
          {"type": "object",
           "properties": {"authorId": {"type": "integer", "minimum": 1, "description": "Id of the author, from listAuthors"}},
           "required": ["title", "genre", "price", "authorId"]}
        ]
      },
      "Book": {
        "allOf": [
          {"$ref": "#/components/schemas/NewBook"},
          {"type": "object", "properties": {"id": {"type": "integer"}}, "required": ["id", "stock"]}
        ]
      },
      "NewAuthor": {
        "type": "object",
        "properties": {
          "name": {"type": "string", "description": "Full name"},
          "born": {"type": "integer", "description": "Year of birth"}
        },
        "required": ["name"]
      },
      "Author": {
        "allOf": [
          {"$ref": "#/components/schemas/NewAuthor"},
          {"type": "object", "properties": {"id": {"type": "integer"}}, "required": ["id"]}
        ]
      },
      "NewOrder": {
        "type": "object",
        "properties": {
          "bookId": {"type": "integer", "minimum": 1, "description": "Id of the book, from listBooks"},
          "quantity": {"type": "integer", "minimum": 1, "description": "Number of copies"}
        },
        "required": ["bookId", "quantity"]
      },
      "Order": {
        "type": "object",
        "properties": {
          "id": {"type": "integer"},
          "bookId": {"type": "integer"},
          "quantity": {"type": "integer"},
          "total": {"type": "number", "description": "Price of all copies in euros"}
        },
        "required": ["id", "bookId", "quantity", "total"]
      },
      "Health": {
        "type": "object",
        "properties": {"status": {"type": "string", "enum": ["ok"]}, "books": {"type": "integer"}},
        "required": ["status", "books"]
      },
      "Error": {
        "type": "object",
        "properties": {
          "code": {"type": "string", "description": "Short error code, such as NOT_FOUND"},
          "message": {"type": "string", "description": "What went wrong"},
          "suggestion": {"type": "string", "description": "What to do instead"}
        },
        "required": ["code", "message"]
      }
    }
  }
}
)json";

}  // namespace

// The view points at a literal with static storage, so it stays valid for the whole process and no
// copy is made.
std::string_view OpenAPIDocument() { return kDocument; }

}  // namespace korvel::demo
