// Keeps an update installation and the program's own work apart. Every
// command that reads a backup or an export, runs the engine, or writes or
// removes files holds an OperationPermit for its whole run; the installation
// holds the single InstallationPermit. Nothing here ever waits.
#pragma once

#include <cstdint>
#include <memory>

#include "common/result.h"

namespace pv {

enum class UpdateGateError : std::uint8_t {
    OperationsActive = 0,
    InstallationReserved = 1,
    Unavailable = 2,
};

namespace detail {
struct GateRecord;
}

// One running operation's share of the gate; released exactly once, when it
// is dropped (or moved-from and the new holder drops it).
class OperationPermit {
  public:
    OperationPermit(OperationPermit&& other) noexcept;
    OperationPermit& operator=(OperationPermit&& other) noexcept;
    OperationPermit(const OperationPermit&) = delete;
    OperationPermit& operator=(const OperationPermit&) = delete;
    ~OperationPermit();

  private:
    friend class UpdateInstallGate;
    explicit OperationPermit(std::shared_ptr<detail::GateRecord> gate);
    void release() noexcept;
    std::shared_ptr<detail::GateRecord> gate_;
};

// The exclusive right to install an update.
class InstallationPermit {
  public:
    InstallationPermit(InstallationPermit&& other) noexcept;
    InstallationPermit& operator=(InstallationPermit&& other) noexcept;
    InstallationPermit(const InstallationPermit&) = delete;
    InstallationPermit& operator=(const InstallationPermit&) = delete;
    ~InstallationPermit();

  private:
    friend class UpdateInstallGate;
    explicit InstallationPermit(std::shared_ptr<detail::GateRecord> gate);
    void release() noexcept;
    std::shared_ptr<detail::GateRecord> gate_;
};

// A shared handle: copies reach the same gate.
class UpdateInstallGate {
  public:
    UpdateInstallGate();

    Result<OperationPermit, UpdateGateError> try_begin_operation() const;
    Result<InstallationPermit, UpdateGateError> try_reserve_installation() const;

    // Test seam: marks the gate lock as left abnormally by a holder, so that
    // it counts as unusable from now on.
    void poison_lock_for_test() const;

  private:
    std::shared_ptr<detail::GateRecord> gate_;
};

}  // namespace pv
