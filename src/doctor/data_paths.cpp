/*
 * Asks DataTargetOf about each port of each module and keeps only the ports whose target is
 * Elsewhere or Unresolved, as warnings in the order of the modules given.
 */
#include "doctor/data_paths.h"

#include "client/data_target.h"

namespace orb::doctor {

std::vector<Finding> CheckDataPaths(const std::vector<std::pair<proto::Mac, proto::ModuleConfig>>& modules) {
    std::vector<Finding> findings;
    for (const auto& [mac, config] : modules) {
        const std::string macText = proto::FormatMac(mac);
        for (int port = 1; port <= (config.legacy() ? 1 : 2); ++port) {
            const client::TargetResult t = client::DataTargetOf(config, port);
            if (t.failure != client::DataFailure::Elsewhere && t.failure != client::DataFailure::Unresolved) continue;
            // Copied so that the MAC can be filled in: DataTargetOf gets only the configuration
            // and the port.
            config::Fix fix = t.fix;
            fix.module = macText;
            findings.push_back({"client-elsewhere",
                                Severity::Warning,
                                macText + ": " + t.message,
                                fix,
                                {{"mac", macText}, {"port", std::to_string(port)}}});
        }
    }
    return findings;
}

}  // namespace orb::doctor
