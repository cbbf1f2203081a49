// The command line's network work as jobs of the client's one runner
// (client::JobRunner), as the window runs its own: a worker that owns the
// session and the modules' port, a port another program holds waited for
// within kPortWait (said once on standard error), Ctrl-C or TERM ending the
// job at its next step.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "cli/commands.h"
#include "cli/link.h"
#include "client/session.h"

namespace orb::cli {

class Progress;

// Another program on the port is most often another run of this tool or
// the window in one operation: a read, write or reset takes the engine's
// 2 s at most, a search 2 s after its last answer. Five seconds (the
// window's lock after a write, apply's default --reboot-wait) outlast one
// such operation; a program that keeps the port fails soon after.
inline constexpr std::chrono::milliseconds kPortWait{5000};

// Runs work(session) as the job `name` on a runner set up as `setup` says
// (its link options, adapters, capture and targets) and returns when it
// ended. The wait's message goes through `progress` when given, so that it
// does not mix with the progress line. nullopt: the work ran (its own
// results say how it went). Otherwise why it never ran: the bind error
// once the bound passed, or Stopped (unsent) for Ctrl-C while it waited.
std::optional<orb::Error> RunJob(const Command& self, const NetSetup& setup, std::string name,
                                 const std::function<void(client::Session&)>& work, Progress* progress = nullptr);

}  // namespace orb::cli
