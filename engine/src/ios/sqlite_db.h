// A read-only SQLite connection to one of the engine's private snapshots, and
// prepared statements with typed column access. Every failure is reported
// with the code the caller gives (a corrupt or truncated database included).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/engine_error.h"

namespace pv::engine::ios {

class SqliteStatement;

class SqliteDb {
  public:
    // Opened read-only and immutable, so nothing is ever written beside it.
    static EngineResult<SqliteDb> open(const std::filesystem::path& path, const char* error_code);
    SqliteDb(SqliteDb&& other) noexcept : db_(other.db_), code_(other.code_) {
        other.db_ = nullptr;
    }
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;
    ~SqliteDb();

    EngineResult<SqliteStatement> prepare(std::string_view sql) const;
    bool has_table(const std::string& table) const;
    // Column names of a table (empty when there is no such table).
    std::set<std::string> columns(const std::string& table) const;
    EngineError failure(const std::string& what) const;

  private:
    SqliteDb(sqlite3* db, const char* code) : db_(db), code_(code) {}
    sqlite3* db_;
    const char* code_;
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

}  // namespace pv::engine::ios
