#include "ios/sqlite_db.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/files.h"
#include "core/utf8.h"
#include "ios/sqlite_temp_store.h"

namespace pv::engine::ios {

namespace {

// The work one connection may do, in SQLite's virtual machine steps: this
// many per byte of the database, and never fewer than the floor (a fraction
// of a second). Reading a real sms.db takes well under one step per byte: a
// 240 MB database of a million messages, the person with 200,000 of them,
// about 0.05, and one where every row is hers a few tenths. No real database
// comes near the budget; a hostile one that sorts or joins without end stops
// within about a second for every few megabytes it holds.
constexpr std::uint64_t kStepsPerByte = 16;
constexpr std::uint64_t kMinSteps = 1u << 26;
constexpr int kStepsPerCheck = 1000;

// Temporary store (sorts, transient tables) the connection may hold at once:
// a few times the database, as no query of the readers sorts more than the
// rows it holds.
constexpr std::uint64_t kTempPerByte = 4;
constexpr std::uint64_t kMinTempBytes = 64u << 20;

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
    return uri;
}

std::uint64_t size_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

struct SqliteBudget {
    std::unique_ptr<BoundedTempVfs> temp;
    std::uint64_t steps_left = 0;
    bool interrupted = false;
};

namespace {

int on_progress(void* context) {
    auto* budget = static_cast<SqliteBudget*>(context);
    if (budget->steps_left < static_cast<std::uint64_t>(kStepsPerCheck)) {
        budget->interrupted = true;
        return 1;
    }
    budget->steps_left -= kStepsPerCheck;
    return 0;
}

}  // namespace

SqliteDb::SqliteDb(sqlite3* db, ErrorCode code, std::string label,
                   std::unique_ptr<SqliteBudget> budget)
    : db_(db), code_(code), label_(std::move(label)), budget_(std::move(budget)) {}

SqliteDb::SqliteDb(SqliteDb&& other) noexcept
    : db_(other.db_),
      code_(other.code_),
      label_(std::move(other.label_)),
      budget_(std::move(other.budget_)) {
    other.db_ = nullptr;
}

EngineResult<SqliteDb> SqliteDb::open(const std::filesystem::path& path, ErrorCode error_code,
                                      const std::string& label, GrowingCopy* growing,
                                      std::uint64_t growing_size) {
    std::uint64_t size = growing ? growing_size : size_of(path);
    auto budget = std::make_unique<SqliteBudget>();
    budget->steps_left = std::max(kMinSteps, size * kStepsPerByte);
    budget->temp = BoundedTempVfs::create(kMinTempBytes + size * kTempPerByte);
    if (!budget->temp) {
        return fail(source_error(error_code, "The backup's " + label + " cannot be opened."));
    }
    if (growing) budget->temp->read_while_copied(growing, growing_size);
    sqlite3* db = nullptr;
    // One thread reads each connection: no mutex is taken on every call
    // (those were a tenth of reading a large sms.db).
    int rc = sqlite3_open_v2((file_uri(path) + "?mode=ro&immutable=1").c_str(), &db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             budget->temp->name());
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        return fail(source_error(error_code, "The backup's " + label + " cannot be opened."));
    }
    sqlite3_extended_result_codes(db, 1);
    // Views and triggers never run, nor functions the schema names that
    // SQLite does not call harmless; no value is read past the bound.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, static_cast<int>(kMaxSqliteValueBytes));
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_progress_handler(db, kStepsPerCheck, on_progress, budget.get());
    SqliteDb out(db, error_code, label, std::move(budget));
    // A file that is not a database only shows itself on the first read.
    auto check = out.prepare("SELECT count(*) FROM sqlite_master");
    if (!check) return fail(std::move(check).error());
    auto row = check->step();
    if (!row) return fail(std::move(row).error());
    return out;
}

SqliteDb::~SqliteDb() {
    // The connection first: it closes its temporary files through the VFS.
    if (db_) sqlite3_close(db_);
}

EngineError SqliteDb::failure(const std::string& what) const {
    return source_error(code_, "The backup's " + label_ + " cannot be read (" + what + ").");
}

EngineError SqliteDb::failure(int rc) const {
    if (budget_->interrupted) {
        return failure(
            "it needs far more work to read than any phone's database; it may "
            "have been altered");
    }
    if (budget_->temp->exhausted()) {
        return failure(
            "it needs far more temporary space to read than any phone's database; "
            "it may have been altered");
    }
    if ((rc & 0xff) == SQLITE_TOOBIG) return failure("it holds a value larger than any message");
    return failure(sqlite3_errstr(rc));
}

EngineResult<SqliteStatement> SqliteDb::prepare(std::string_view sql) const {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return fail(failure(rc));
    }
    return SqliteStatement(stmt, this);
}

EngineResult<std::set<std::string>> SqliteDb::columns(const std::string& table) const {
    std::set<std::string> out;
    // SQLite's own word for what stands under the name, in any case.
    auto kind = prepare("SELECT type FROM pragma_table_list(?) WHERE schema = 'main'");
    if (!kind) return fail(std::move(kind).error());
    kind->bind(1, table);
    auto row = kind->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return out;
    std::string type = kind->text(0);
    if (type != "table") return fail(failure(table + " is a " + type + ", not a table"));
    auto stmt = prepare("SELECT name, hidden FROM pragma_table_xinfo(?)");
    if (!stmt) return fail(std::move(stmt).error());
    stmt->bind(1, table);
    for (;;) {
        auto next = stmt->step();
        if (!next) return fail(std::move(next).error());
        if (!*next) break;
        // 2 and 3: a generated column, computed from an expression.
        if (stmt->integer(1) != 0) {
            return fail(failure(table + " has a computed column"));
        }
        out.insert(stmt->text(0));
    }
    return out;
}

EngineResult<bool> SqliteDb::has_table(const std::string& table) const {
    auto found = columns(table);
    if (!found) return fail(std::move(found).error());
    return !found->empty();
}

std::optional<std::string> SqliteDb::value_prefix(const std::string& table,
                                                  const std::string& column, const std::string& key,
                                                  std::int64_t key_value,
                                                  std::size_t max_bytes) const {
    // The blob reads take the row's own rowid, which `key` need not be: it is
    // asked for by `_rowid_`, unless the table names a column so.
    auto names = columns(table);
    if (!names) return std::nullopt;
    std::int64_t row_id = 0;
    bool own_rowid = true;
    for (const auto& name : *names) {
        if (sqlite3_stricmp(name.c_str(), "_rowid_") == 0) own_rowid = false;
    }
    if (own_rowid) {
        auto stmt = prepare("SELECT _rowid_ FROM \"" + table + "\" WHERE \"" + key + "\" = ?");
        if (!stmt) return std::nullopt;
        stmt->bind(1, key_value);
        auto row = stmt->step();
        if (!row || !*row || stmt->is_null(0)) return std::nullopt;
        row_id = stmt->integer(0);
        sqlite3_blob* blob = nullptr;
        if (sqlite3_blob_open(db_, "main", table.c_str(), column.c_str(), row_id, 0, &blob) ==
            SQLITE_OK) {
            int size = std::min(sqlite3_blob_bytes(blob), static_cast<int>(max_bytes));
            std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
            int rc = sqlite3_blob_read(blob, out.data(), static_cast<int>(out.size()), 0);
            sqlite3_blob_close(blob);
            if (rc == SQLITE_OK) return out;
            return std::nullopt;
        }
        sqlite3_blob_close(blob);
    }
    // A table without a rowid of its own: the value is read whole, once.
    auto stmt = prepare("SELECT substr(CAST(\"" + column + "\" AS BLOB), 1, ?) FROM \"" + table +
                        "\" WHERE \"" + key + "\" = ?");
    if (!stmt) return std::nullopt;
    stmt->bind(1, static_cast<std::int64_t>(max_bytes));
    stmt->bind(2, key_value);
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    return stmt->blob(0);
}

std::optional<SqliteDb::TextPastBound> SqliteDb::text_past_bound(
    const SqliteStatement& row, int row_column, const char* table, const char* column,
    const char* key, std::int64_t key_value, std::size_t max_bytes) const {
    // An empty blob in a text column: past the bound (or an empty blob the
    // database holds, which reads as the same empty text).
    if (!row.is_blob(row_column) || !row.blob_view(row_column).empty()) return std::nullopt;
    auto prefix = value_prefix(table, column, key, key_value, max_bytes + 1);
    if (!prefix) return TextPastBound{"", false};
    return TextPastBound{truncate_utf8(*prefix, max_bytes), true};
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
    return fail(db_->failure(rc));
}

bool SqliteStatement::is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

bool SqliteStatement::is_blob(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_BLOB;
}

bool SqliteStatement::is_integer(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER;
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

std::string bounded_text_sql(const std::string& column, std::size_t max_bytes) {
    // A text's length in bytes, without counting its characters.
    return "CASE WHEN length(CAST(" + column + " AS BLOB)) > " + std::to_string(max_bytes) +
           " THEN x'' ELSE " + column + " END";
}

std::string bounded_blob_sql(const std::string& column, std::size_t max_bytes,
                             const std::string& longer) {
    return "CASE WHEN length(" + column + ") > " + std::to_string(max_bytes) + " THEN " + longer +
           " ELSE " + column + " END";
}

EngineStatus fold_write_ahead_log(const std::filesystem::path& copy, ErrorCode error_code) {
    // The only connection ever opened for writing, and only on the private
    // copy in the work folder: SQLite recovers the log (checking every frame
    // against its checksums), copies the committed pages into the database
    // and deletes the log when the journal mode changes. The log's index
    // (-shm) is rebuilt from the log itself, so none is ever copied.
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(file_uri(copy).c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW, nullptr);
    std::string mode;
    if (rc == SQLITE_OK) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        auto keep_mode = [](void* out, int columns, char** values, char**) {
            if (columns > 0 && values[0]) *static_cast<std::string*>(out) = values[0];
            return 0;
        };
        rc = sqlite3_exec(db, "PRAGMA journal_mode=DELETE", keep_mode, &mode, nullptr);
    }
    sqlite3_close(db);
    std::filesystem::path log = copy.string() + "-wal";
    if (rc == SQLITE_OK && (mode != "delete" || entry_kind(log) != FileKind::missing)) {
        rc = SQLITE_CANTOPEN;
    }
    if (rc != SQLITE_OK) {
        return fail(source_error(error_code, std::string("A write-ahead log cannot be applied (") +
                                                 sqlite3_errstr(rc) + ")."));
    }
    return Ok{};
}

}  // namespace pv::engine::ios
