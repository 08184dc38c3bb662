// pv-ios-snapshot: what the sms_ios reader's private copies and their checks
// cost, alone, for the benchmark: the backup opened (Manifest.db copied),
// sms.db (with its write-ahead log) and the address book copied, each copy
// opened by SQLite as the reader opens it, checked against its original,
// and the work folder removed. Prints the seconds each run took.
//
//   pv-ios-snapshot <backup> [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/work_dir.h"
#include "ios/ios_backup.h"
#include "ios/sqlite_db.h"
#include "stage/diagnostics_trace.h"

using namespace pv::engine;

namespace {

bool failed(const EngineError& error) {
    std::fprintf(stderr, "pv-ios-snapshot: %s\n", error.message.c_str());
    return false;
}

bool one_run(const std::string& backup_path) {
    auto work = WorkDir::create();
    if (!work) return failed(work.error());
    DiagnosticsTrace trace;
    auto backup = ios::IosBackup::open(backup_path, **work, trace);
    if (!backup) return failed(backup.error());
    auto sms = (*backup)->snapshot_database("HomeDomain", "Library/SMS/sms.db", true);
    if (!sms) return failed(sms.error());
    auto db = ios::SqliteDb::open((*sms)->copy(), "source_snapshot_unreadable", (*sms)->label());
    if (!db) return failed(db.error());
    auto book = (*backup)->snapshot_database(
        "HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", false, false, true);
    if (!book) return failed(book.error());
    if (auto ok = (*backup)->verify_snapshots(); !ok) return failed(ok.error());
    return (*work)->remove();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: pv-ios-snapshot <backup> [runs]\n");
        return 2;
    }
    int runs = argc == 3 ? std::atoi(argv[2]) : 1;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (!one_run(argv[1])) return 1;
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%.3f\n", took.count());
    }
    return 0;
}
