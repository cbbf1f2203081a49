// Several adapters' checks as one report: the rule every front end shows
// them by.
#include <map>
#include <set>

#include "doctor/doctor.h"

namespace orb::doctor {

Report MergeReports(std::vector<AdapterReport> reports) {
    // A single report goes back as it is: no adapter name is put before its texts, and
    // CheckSeveralAdapters is not run.
    if (reports.size() == 1) return std::move(reports.front().report);
    Report merged;
    // How many adapters said each finding, by its id and its text.
    std::map<std::pair<std::string, std::string>, std::size_t> saidBy;
    for (const AdapterReport& r : reports) {
        // A set per report, so that a finding repeated within one report counts once; otherwise
        // two copies on one of two adapters would look as if both had said it.
        std::set<std::pair<std::string, std::string>> once;
        for (const Finding& f : r.report.findings) once.insert({f.id, f.text});
        for (const auto& key : once) ++saidBy[key];
    }
    std::set<std::pair<std::string, std::string>> said;
    std::set<std::string> macs;
    std::vector<std::pair<std::string, std::vector<proto::SearchRow>>> heardOn;
    for (AdapterReport& r : reports) {
        if (!merged.adapter) merged.adapter = r.report.adapter;
        merged.searched |= r.report.searched;
        for (const proto::SearchRow& row : r.heard) macs.insert(row.mac);
        for (Finding& f : r.report.findings) {
            // The key is taken before the text gets its adapter prefix below. With three adapters,
            // a count of 3 keeps the finding once, without a prefix; a count of 2 keeps both, each
            // naming its adapter.
            const std::pair<std::string, std::string> key{f.id, f.text};
            if (saidBy[key] == reports.size()) {
                if (said.insert(key).second) merged.findings.push_back(std::move(f));
                continue;
            }
            f.text = r.adapter.name + ": " + f.text;
            f.details.insert(f.details.begin(), {"adapter", r.adapter.name});
            merged.findings.push_back(std::move(f));
        }
        heardOn.emplace_back(r.adapter.name, std::move(r.heard));
    }
    merged.modulesHeard = macs.size();
    for (Finding& f : CheckSeveralAdapters(heardOn)) merged.findings.push_back(std::move(f));
    return merged;
}

}  // namespace orb::doctor
