// The iOS versions whose Messages database layout the synthetic backups
// reproduce, oldest first.
#pragma once

namespace pv::engine::testing {

enum class IosVersion { ios6, ios9, ios10, ios11, ios16 };

}  // namespace pv::engine::testing
