#include "ios/sqlite_db.h"

namespace pv::engine::ios {

namespace {

// A file: URI for the path, every byte outside the unreserved set escaped.
std::string file_uri(const std::filesystem::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path.string()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 0x0f]);
        }
    }
    return uri + "?mode=ro&immutable=1";
}

}  // namespace

EngineResult<SqliteDb> SqliteDb::open(const std::filesystem::path& path, const char* error_code) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file_uri(path).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                             nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        return fail(source_error(error_code, "A database in the backup cannot be opened."));
    }
    sqlite3_extended_result_codes(db, 1);
    SqliteDb out(db, error_code);
    // A file that is not a database only shows itself on the first read.
    auto check = out.prepare("SELECT count(*) FROM sqlite_master");
    if (!check) return fail(std::move(check).error());
    auto row = check->step();
    if (!row) return fail(std::move(row).error());
    return out;
}

SqliteDb::~SqliteDb() {
    if (db_) sqlite3_close(db_);
}

EngineError SqliteDb::failure(const std::string& what) const {
    return source_error(code_, "A database in the backup cannot be read (" + what + ").");
}

EngineResult<SqliteStatement> SqliteDb::prepare(std::string_view sql) const {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return fail(failure(sqlite3_errstr(rc)));
    }
    return SqliteStatement(stmt, this);
}

bool SqliteDb::has_table(const std::string& table) const {
    auto stmt = prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
    if (!stmt) return false;
    stmt->bind(1, table);
    auto row = stmt->step();
    return row && *row;
}

std::set<std::string> SqliteDb::columns(const std::string& table) const {
    std::set<std::string> out;
    auto stmt = prepare("SELECT name FROM pragma_table_info(?)");
    if (!stmt) return out;
    stmt->bind(1, table);
    for (;;) {
        auto row = stmt->step();
        if (!row || !*row) break;
        out.insert(stmt->text(0));
    }
    return out;
}

SqliteStatement::~SqliteStatement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

void SqliteStatement::bind(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
}

void SqliteStatement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

EngineResult<bool> SqliteStatement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(db_->failure(sqlite3_errstr(rc)));
}

bool SqliteStatement::is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double SqliteStatement::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

std::optional<std::int64_t> SqliteStatement::optional_integer(int column) const {
    if (is_null(column)) return std::nullopt;
    return integer(column);
}

std::string SqliteStatement::text(int column) const {
    return std::string(text_view(column));
}

std::string_view SqliteStatement::text_view(int column) const {
    const unsigned char* value = sqlite3_column_text(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    return value ? std::string_view(reinterpret_cast<const char*>(value),
                                    static_cast<std::size_t>(size))
                 : std::string_view();
}

std::optional<std::string> SqliteStatement::optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return text(column);
}

std::string SqliteStatement::blob(int column) const {
    return std::string(blob_view(column));
}

std::string_view SqliteStatement::blob_view(int column) const {
    const void* value = sqlite3_column_blob(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    return value ? std::string_view(static_cast<const char*>(value), static_cast<std::size_t>(size))
                 : std::string_view();
}

}  // namespace pv::engine::ios
