/*
 * Prepares doctor's findings for display in three ways. ReportJson writes a whole report and calls
 * FindingJson for each finding; FindingToShow picks at most one finding to show after a search.
 * ModuleMarks sorts the listed modules by adapter, lets MarksOn check each group with
 * CheckAddresses, and puts the resulting marks back in the order of the rows.
 */
#include "doctor/report_json.h"

#include <algorithm>
#include <unordered_map>

#include "config/fix_text.h"
#include "config/fix_words.h"

namespace orb::doctor {

config::Json FindingJson(const Finding& f) {
    config::Json o = config::Json::object();
    o["id"] = f.id;
    o["severity"] = SeverityWord(f.severity);
    o["text"] = f.text;
    o["fix"] = config::FixText(f.fix);
    // The window's sentence for the fix, for a page that shows it as the window does.
    o["fix_words"] = {{"en", config::FixWords(f.fix, config::Language::English)},
                      {"zh", config::FixWords(f.fix, config::Language::Chinese)}};
    config::Json changes = config::Json::array();
    // The fix names its module once; it is repeated in each change, so that an entry can be used
    // by itself.
    for (const config::FieldChange& c : f.fix.changes) {
        changes.push_back({{"module", f.fix.module},
                           {"field", c.field},
                           {"wanted", config::WantedWord(c.wanted)},
                           {"value", c.value}});
    }
    o["changes"] = std::move(changes);
    config::Json details = config::Json::object();
    for (const auto& [k, v] : f.details) details[k] = v;
    o["details"] = std::move(details);
    return o;
}

config::Json ReportJson(const Report& report, const std::vector<net::Adapter>& checked) {
    config::Json out = config::Json::object();
    config::Json names = config::Json::array();
    for (const net::Adapter& a : checked) names.push_back(a.name);
    out["adapters"] = std::move(names);
    if (report.adapter) {
        config::Json a = config::Json::object();
        a["name"] = report.adapter->name;
        a["ip"] = report.adapter->ipv4;
        a["prefix"] = report.adapter->prefix;
        out["adapter"] = std::move(a);
    } else {
        // Written as null rather than left out, so a reader finds the key either way.
        out["adapter"] = nullptr;
    }
    out["modules"] = report.modulesHeard;
    out["searched"] = report.searched;
    config::Json list = config::Json::array();
    for (const Finding& f : report.findings) list.push_back(FindingJson(f));
    out["findings"] = std::move(list);
    return out;
}

std::optional<Finding> FindingToShow(const Report& report, std::size_t shown) {
    const auto first = [&](Severity s) -> std::optional<Finding> {
        const auto it = std::find_if(report.findings.begin(), report.findings.end(),
                                     [s](const Finding& f) { return f.severity == s; });
        if (it == report.findings.end()) return std::nullopt;
        return *it;
    };
    if (auto blocking = first(Severity::Blocking)) return blocking;
    // With 5 modules heard and 3 shown, the first warning is returned; with 5 and 5, warnings stay
    // silent. Blocking findings were dealt with above, whatever the counts.
    if (shown == 0 || report.modulesHeard > shown) return first(Severity::Warning);
    return std::nullopt;
}

namespace {

std::vector<std::vector<ModuleMark>> MarksOn(const net::Adapter& adapter, const std::vector<proto::SearchRow>& rows) {
    std::vector<std::vector<ModuleMark>> marks(rows.size());
    // Row numbers by MAC and by IP, as lists because a value can occur in several rows. If rows 0
    // and 2 share an address, byIp holds {0, 2} for it and one duplicate-ip finding marks both.
    std::unordered_map<std::string, std::vector<std::size_t>> byMac, byIp;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        byMac[rows[i].mac].push_back(i);
        byIp[rows[i].ip].push_back(i);
    }
    for (const Finding& f : CheckAddresses(adapter, rows)) {
        const bool otherSubnet = f.id == "other-subnet";
        if (!otherSubnet && f.id != "duplicate-ip") continue;
        // By the module it names, or by the address it shares.
        const std::string* key = f.Detail(otherSubnet ? "mac" : "ip");
        const auto& index = otherSubnet ? byMac : byIp;
        // A finding without the detail, or one naming no listed row, marks nothing.
        const auto found = key ? index.find(*key) : index.end();
        if (found == index.end()) continue;
        for (std::size_t at : found->second) marks[at].push_back({f.id, f});
    }
    return marks;
}

}  // namespace

std::vector<std::vector<ModuleMark>> ModuleMarks(const std::vector<net::Adapter>& adapters,
                                                 const std::vector<proto::SearchRow>& rows) {
    std::vector<std::vector<ModuleMark>> marks(rows.size());
    // Still one empty list per row, as callers expect. It also protects the fallback to index 0
    // below, which needs at least one adapter.
    if (adapters.empty()) return marks;
    std::vector<std::vector<std::size_t>> heardOn(adapters.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::size_t k = 0;
        while (k < adapters.size() && adapters[k].name != rows[i].adapter) ++k;
        heardOn[k < adapters.size() ? k : 0].push_back(i);
    }
    for (std::size_t k = 0; k < adapters.size(); ++k) {
        if (heardOn[k].empty()) continue;
        std::vector<proto::SearchRow> mine;
        for (std::size_t i : heardOn[k]) mine.push_back(rows[i]);
        auto found = MarksOn(adapters[k], mine);
        // found[j] belongs to mine[j], which was copied from row heardOn[k][j]. With heardOn[k] =
        // {1, 4}, found[1] goes to marks[4]. Each row sits in exactly one group, so no marks are
        // overwritten.
        for (std::size_t j = 0; j < found.size(); ++j) marks[heardOn[k][j]] = std::move(found[j]);
    }
    return marks;
}

}  // namespace orb::doctor
