// A small SQLite wrapper: one connection shared by the server's threads behind one lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace tb {

class Stmt {
 public:
  Stmt(sqlite3* db, const std::string& sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // Binding by position (1-based); values never become SQL text.
  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
  Stmt& bind(int i, double v);
  Stmt& bind(int i, const std::string& v);
  Stmt& bind(int i, const char* v) { return bind(i, std::string(v)); }
  Stmt& bindNull(int i);

  bool step();  // true while a row is there; throws on errors
  void run();   // step to the end
  void reset();

  int64_t i64(int col) const;
  double dbl(int col) const;
  std::string text(int col) const;
  bool isNull(int col) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

class Store {
 public:
  explicit Store(const std::string& path);
  ~Store();

  void exec(const std::string& sql);
  sqlite3* handle() { return db_; }
  int64_t lastInsertId() const;
  int changes() const;
  std::recursive_mutex& mutex() { return mutex_; }

 private:
  sqlite3* db_ = nullptr;
  std::recursive_mutex mutex_;
};

// Runs a transaction that rolls back when the body throws.
class Transaction {
 public:
  explicit Transaction(Store& s);
  ~Transaction();
  void commit();

 private:
  Store& s_;
  bool done_ = false;
};

}  // namespace tb
