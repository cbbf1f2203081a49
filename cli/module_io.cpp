/*
 * Joins the module commands to the session and file code: reads one module through a job, turns an
 * exchange's error into one line for the user, and writes a configuration with or without its
 * password. ReadModule and DescribeFailure work on the caller's NetSetup: a successful read over
 * several adapters narrows it, so a later failure described from the same setup names just the
 * adapter left in it.
 */
#include "cli/module_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cli/job.h"
#include "cli/progress.h"
#include "config/files.h"
#include "protocol/mac.h"

namespace orb::cli {

bool SecretsBlank(const proto::ModuleConfig& c) { return !config::HoldsSecrets(c); }

orb::Status WriteOutputFile(const Command& self, const std::string& path, const proto::ModuleConfig& c,
                            bool withSecrets) {
    if (IsJsonPath(path)) return config::WriteJsonFile(path, c, {withSecrets});
    // A configuration that holds no secrets is written as it is, so the note below appears only
    // when a password was really dropped.
    if (withSecrets || !config::HoldsSecrets(c)) return config::WriteCfgFile(path, c);
    auto written = config::WriteCfgFile(path, config::WithoutSecrets(c));
    if (written) {
        Note(self, path + ": the login password is not saved (zeros in its place); add --with-secrets to keep it");
    }
    return written;
}

orb::Result<proto::ModuleConfig> ReadModule(const Command& self, NetSetup& setup, const proto::Mac& target) {
    Progress progress("reading " + proto::FormatMac(target) + "...");
    net::Adapter answeredOn;
    // Stands as the result unless the job's callback assigns another.
    orb::Result<proto::ModuleConfig> read = orb::MakeError(orb::ErrorKind::NoAnswer);
    const auto never = RunJob(
        self, setup, "read", [&](client::Session& session) { read = session.ReadAny(target, &answeredOn); }, &progress);
    // An error that RunJob itself returns replaces whatever the callback left in read.
    if (never) read = *never;
    if (read && setup.adapters.size() > 1) NarrowTo(setup, answeredOn);
    return read;
}

std::string DescribeFailure(const orb::Error& error, const proto::Mac& target, const NetSetup& setup) {
    const std::string mac = proto::FormatMac(target);
    switch (error.kind) {
        case orb::ErrorKind::NoAnswer: {
            // The wait is one receive timeout times the number of them that ends a read: 500 ms x
            // 4 / 1000 gives 2.
            const double seconds = setup.options.receiveTimeoutMs * setup.options.timeoutsToEnd / 1000.0;
            char wait[32];
            // Rounded to tenths, and %g drops a trailing zero: 1.25 s prints as 1.3, 2.0 s as 2.
            std::snprintf(wait, sizeof wait, "%g", std::round(seconds * 10) / 10);
            return "no answer from " + mac + " within " + wait + " s (on adapter" +
                   (setup.adapters.size() > 1 ? "s " : " ") + AdapterNames(setup) + ")";
        }
        case orb::ErrorKind::WrongLength:
            return mac + " answered with a configuration of the wrong length for its signature";
        case orb::ErrorKind::OtherGeneration:
            return mac + " answered in the other generation's signature; nothing of it is believed";
        case orb::ErrorKind::TwoGenerations:
            return mac + " answered in both generations' signatures; neither answer is believed";
        case orb::ErrorKind::Inconsistent:
            return mac + " answered one request with different configurations; none is believed";
        case orb::ErrorKind::EchoMismatch:
            return mac + ": the acknowledgement does not echo what was sent; the module may not have taken the write";
        case orb::ErrorKind::NotAcknowledged: return mac + ": the answer was not an acknowledgement";
        case orb::ErrorKind::Socket: return error.message + " (" + std::strerror(error.sysError) + ")";
        case orb::ErrorKind::Stopped: return "interrupted";
        case orb::ErrorKind::Invalid:
        case orb::ErrorKind::File:
        case orb::ErrorKind::Busy: break;  // not an exchange's: its message says it all
    }
    return error.message;
}

}  // namespace orb::cli
