/*
 * Wraps one SQLite connection, its prepared statements and scoped transactions, turning SQLite
 * errors into std::runtime_error. A Stmt is prepared against the raw handle, bound by position,
 * then stepped, with columns read while step() returns true. Finish each Stmt before its Store
 * goes away, since sqlite3_close refuses a connection with unfinalized statements.
 */
#include "store.h"

#include <stdexcept>

namespace tb {

namespace {
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error("sqlite: " + what + ": " + sqlite3_errmsg(db));
}
}  // namespace

Stmt::Stmt(sqlite3* db, const std::string& sql) : db_(db) {
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st_, nullptr) != SQLITE_OK) fail(db_, "prepare");
}

Stmt::~Stmt() {
  sqlite3_finalize(st_);
}

Stmt& Stmt::bind(int i, int64_t v) {
  if (sqlite3_bind_int64(st_, i, v) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

Stmt& Stmt::bind(int i, double v) {
  if (sqlite3_bind_double(st_, i, v) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

Stmt& Stmt::bind(int i, const std::string& v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may die before step().
  if (sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    fail(db_, "bind");
  return *this;
}

Stmt& Stmt::bindNull(int i) {
  if (sqlite3_bind_null(st_, i) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "step");
}

void Stmt::run() {
  while (step()) {
  }
}

void Stmt::reset() {
  sqlite3_reset(st_);
  // sqlite3_reset keeps bound values; clearing makes unbound parameters NULL on the next run.
  sqlite3_clear_bindings(st_);
}

int64_t Stmt::i64(int col) const {
  return sqlite3_column_int64(st_, col);
}
double Stmt::dbl(int col) const {
  return sqlite3_column_double(st_, col);
}
std::string Stmt::text(int col) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  // SQL NULL becomes an empty string; use isNull() to tell them apart.
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, col))) : std::string();
}
bool Stmt::isNull(int col) const {
  return sqlite3_column_type(st_, col) == SQLITE_NULL;
}

Store::Store(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // A failed open can still allocate a handle, and the destructor won't run after this throw.
    sqlite3_close(db_);
    throw std::runtime_error("cannot open database " + path + ": " + msg);
  }
  sqlite3_busy_timeout(db_, 5000);
  exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
}

Store::~Store() {
  sqlite3_close(db_);
}

void Store::exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error("sqlite: " + msg);
  }
}

int64_t Store::lastInsertId() const {
  // Connection-wide value: another thread's insert can replace it, so hold mutex() from insert to
  // read.
  return sqlite3_last_insert_rowid(db_);
}
int Store::changes() const {
  return sqlite3_changes(db_);
}

Transaction::Transaction(Store& s) : s_(s) {
  // IMMEDIATE takes the write lock now, not at the first write. BEGIN does not nest.
  s_.exec("BEGIN IMMEDIATE");
}
Transaction::~Transaction() {
  if (!done_) {
    try {
      s_.exec("ROLLBACK");
    } catch (...) {
    }
  }
}
void Transaction::commit() {
  s_.exec("COMMIT");
  // Set only after COMMIT succeeds, so a throwing commit still leads to ROLLBACK.
  done_ = true;
}

}  // namespace tb
