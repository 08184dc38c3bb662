// The engine's process contract: one argument naming the sub-command, the
// request read from standard input to its end, exactly one compact JSON reply
// line on standard output, nothing ever on standard error, and the exit code
// 0 with a result or 2 to 5 with an error record (see core/engine_error.h).
#pragma once

namespace pv::engine {

int run_process_shell(int argc, char** argv);

}  // namespace pv::engine
