// A read-only SQLite connection to one of the engine's private snapshots, and
// prepared statements with typed column access. Every failure is reported
// with the code the caller gives (a corrupt or truncated database included).
//
// The database is untrusted, so reading it is bounded by design: only real
// tables are read (a view, a virtual table or a computed column where the
// phone keeps a table fails at once: each can run without end or fill memory
// on every read), and the connection has a budget of work and of temporary
// store, both scaled to the file's size, that real databases stay far inside
// but that stops a sort or join over hostile data within seconds.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/engine_error.h"

namespace pv::engine {
class GrowingCopy;
}

namespace pv::engine::ios {

class SqliteStatement;
struct SqliteBudget;

// No single value is read past this (SQLite's length limit): larger values
// are read through bounded look-ups (SqliteDb::value_prefix) or not at all.
inline constexpr std::int64_t kMaxSqliteValueBytes = 256 << 20;

// What the readers keep of one message's text, and read of a value that
// holds one: far more than any message holds, so only a damaged or altered
// database reaches it.
inline constexpr std::size_t kMaxMessageTextBytes = 16u << 20;

// SQL for a text column: the value itself up to max_bytes bytes, past that
// an empty blob in its place, so that a huge value is never copied through a
// sort (SqliteDb::text_past_bound then reads what is kept of it).
std::string bounded_text_sql(const std::string& column, std::size_t max_bytes);
// SQL for a blob column: the value up to max_bytes bytes, past that `longer`
// (SQLite tells a blob's length without reading it).
std::string bounded_blob_sql(const std::string& column, std::size_t max_bytes,
                             const std::string& longer);

class SqliteDb {
  public:
    // Opened read-only and immutable, so nothing is ever written beside it.
    // Failures name the database by `label` ("sms.db").
    // A copy still being made (`growing`) is read as it grows, at the size
    // it will have.
    static EngineResult<SqliteDb> open(const std::filesystem::path& path, ErrorCode error_code,
                                       const std::string& label, GrowingCopy* growing = nullptr,
                                       std::uint64_t growing_size = 0);
    SqliteDb(SqliteDb&& other) noexcept;
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;
    ~SqliteDb();

    EngineResult<SqliteStatement> prepare(std::string_view sql) const;
    // Column names of a table (empty when there is no such table). Anything
    // else under the table's name, or a column SQLite computes on each read,
    // fails.
    EngineResult<std::set<std::string>> columns(const std::string& table) const;
    EngineResult<bool> has_table(const std::string& table) const;
    // Up to max_bytes from the start of a value, in the row whose column
    // `key` holds key_value: through SQLite's blob reads, which read only
    // the pages that hold them. Empty when the row or value cannot be read.
    std::optional<std::string> value_prefix(const std::string& table, const std::string& column,
                                            const std::string& key, std::int64_t key_value,
                                            std::size_t max_bytes) const;
    // For a column read through bounded_text_sql, before the row's value is
    // read: empty when the row holds the value itself, else what is kept of it.
    struct TextPastBound {
        std::string kept;      // its first max_bytes bytes, cut between two characters
        bool readable = true;  // false: SQLite could not read it
    };
    std::optional<TextPastBound> text_past_bound(const SqliteStatement& row, int row_column,
                                                 const char* table, const char* column,
                                                 const char* key, std::int64_t key_value,
                                                 std::size_t max_bytes) const;
    EngineError failure(const std::string& what) const;
    // The failure of a statement that SQLite ended with rc.
    EngineError failure(int rc) const;

  private:
    SqliteDb(sqlite3* db, ErrorCode code, std::string label, std::unique_ptr<SqliteBudget> budget);
    sqlite3* db_;
    ErrorCode code_;
    std::string label_;
    std::unique_ptr<SqliteBudget> budget_;
};

class SqliteStatement {
  public:
    SqliteStatement(sqlite3_stmt* stmt, const SqliteDb* db) : stmt_(stmt), db_(db) {}
    SqliteStatement(SqliteStatement&& other) noexcept : stmt_(other.stmt_), db_(other.db_) {
        other.stmt_ = nullptr;
    }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    void bind(int index, std::string_view text);
    void bind(int index, std::int64_t value);
    void reset();
    // True with a row, false at the end; a database error fails.
    EngineResult<bool> step();

    bool is_null(int column) const;
    bool is_integer(int column) const;
    bool is_blob(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::optional<std::int64_t> optional_integer(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optional_text(int column) const;
    std::string blob(int column) const;
    // The value in place: valid until the next step, reset or other read of
    // the same column.
    std::string_view text_view(int column) const;
    std::string_view blob_view(int column) const;

  private:
    sqlite3_stmt* stmt_;
    const SqliteDb* db_;
};

// Folds a write-ahead log that lies beside a private database copy (the
// copy's name and "-wal") into the copy, through SQLite's own checkpoint, and
// removes the log: the copy then opens like any other. Fails when SQLite
// cannot apply it; the copy may then be partly changed.
EngineStatus fold_write_ahead_log(const std::filesystem::path& copy, ErrorCode error_code);

}  // namespace pv::engine::ios
