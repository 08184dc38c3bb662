// Numbered workflow leases: each holds an operation permit across a flow of
// several commands, so that no installation starts between them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/poisonable_mutex.h"
#include "common/result.h"
#include "update_install_gate/update_install_gate.h"

namespace pv {

// The lease number a lease id names, read as the standard unsigned parse
// does: an optional "+" then one or more ASCII digits, nothing else, within
// 64 bits. Anything else names no lease.
std::optional<std::uint64_t> parse_lease_id(std::string_view id);

class UpdateWorkflowLeases {
  public:
    explicit UpdateWorkflowLeases(UpdateInstallGate gate);

    // A new lease id ("1", "2", ...), or InstallationReserved / Unavailable.
    Result<std::string, UpdateGateError> begin();

    // True when a held lease was found and released, false when the id names
    // none, or Unavailable when the lease lock is unusable.
    Result<bool, UpdateGateError> finish(std::string_view lease_id);

    // Test seams.
    void poison_lock_for_test() { lock_.poison_for_test(); }
    void set_last_lease_number_for_test(std::uint64_t number);

  private:
    UpdateInstallGate gate_;
    PoisonableMutex lock_;
    std::uint64_t last_lease_number_ = 0;
    std::map<std::uint64_t, OperationPermit> leases_;
};

}  // namespace pv
