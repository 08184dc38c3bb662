// At start-up: takes away what processes of this program that are gone (a
// crash, a kill -9) left with message content in it, as their host records
// name it (consumer_workspace/host_record.h): stages, temporary PDFs they
// held, and what their engine children were writing when they died with
// them: work folders, temporary PDFs, hidden partial folders and ZIPs, and
// a delivery or ZIP that was finished but never reported. Only records whose
// lock can be taken are read, so a running copy of the program (a second
// user, another service environment, a test) never loses a live file.
//
// What a record names is taken only when it is this user's, has the name
// the engine or the registry gives it, is of the right kind and is reached
// without following a link. A file named with a dead child's pid is taken
// only when it was last changed while that pid was the child's (its start
// time, and its last sign of life in the record), when no process has that
// pid now, and when no running copy claims that pid for a child of its own.
// What cannot be taken stays named in the record for the next start.
#pragma once

#include <chrono>
#include <string>

namespace pv::consumer_commands {

// The sweep of `canonical_temp`'s records, on the calling thread.
void sweep_dead_hosts(const std::string& canonical_temp);

// The same on a thread of its own, so that a folder on a slow or hung file
// system cannot hold up the start; the exit pass waits for it, at most
// `limit`, before the process ends.
void start_dead_host_sweep(const std::string& canonical_temp);
void wait_for_dead_host_sweep(std::chrono::milliseconds limit);

}  // namespace pv::consumer_commands
