#include "fleet/apply.h"

#include <algorithm>
#include <map>
#include <thread>

#include "config/text_codec.h"
#include "protocol/mac.h"

namespace orb::fleet {

namespace {

using Clock = std::chrono::steady_clock;

config::Generation ConfigGeneration(proto::Generation g) {
    return g == proto::Generation::Legacy ? config::Generation::Legacy : config::Generation::Current;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Fail(ModuleReport& r, std::string reason) {
    r.outcome = ModuleOutcome::Failed;
    r.reason = std::move(reason);
}

// The modules come back on their own time; the wait ends early on stop.
void WaitUntil(Clock::time_point until, const std::function<bool()>& stopRequested) {
    while (Clock::now() < until && !(stopRequested && stopRequested())) {
        const auto left = until - Clock::now();
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
    }
}

// A planned field that the module does not hold after the write, or "".
std::string Mismatch(const config::ModuleConfig& read, const config::ModuleConfig& planned,
                     const std::vector<const config::Field*>& fields) {
    for (const config::Field* f : fields) {
        if (config::GetValue(read, *f, true) == config::GetValue(planned, *f, true)) continue;
        if (f->secret) return f->name() + " does not hold the planned value";
        return f->name() + " is " + config::DisplayValue(read, *f) + ", planned " + config::DisplayValue(planned, *f);
    }
    return {};
}

struct Work {
    ModuleReport* report;
    config::ModuleConfig planned;
    std::vector<const config::Field*> fields;
    std::optional<client::Error> writeError;
    bool rebooting = true;
};

}  // namespace

const char* OutcomeName(ModuleOutcome o) {
    switch (o) {
        case ModuleOutcome::Unchanged: return "unchanged";
        case ModuleOutcome::Changed: return "changed";
        case ModuleOutcome::WouldChange: return "would change";
        case ModuleOutcome::Failed: return "failed";
    }
    return "?";
}

config::Result<ApplyReport> Apply(client::Session& session, const Plan& plan, const ApplyOptions& options) {
    const auto start = Clock::now();
    auto say = [&](const std::string& line) {
        if (options.progress) options.progress(line);
    };
    ApplyReport report;
    auto finish = [&]() -> config::Result<ApplyReport> {
        for (const ModuleReport& m : report.modules) {
            switch (m.outcome) {
                case ModuleOutcome::Unchanged: ++report.unchanged; break;
                case ModuleOutcome::Changed: ++report.changed; break;
                case ModuleOutcome::WouldChange: ++report.wouldChange; break;
                case ModuleOutcome::Failed: ++report.failed; break;
            }
        }
        report.seconds = Seconds(Clock::now() - start);
        return report;
    };

    // Which modules there are, and of which generation.
    say("searching");
    const client::SearchResult found = session.Search();
    if (found.error && found.rows.empty()) {
        report.fatal = found.error;
        return finish();
    }
    std::map<proto::Mac, const proto::SearchRow*> rows;
    std::vector<proto::Mac> order;
    for (const proto::SearchRow& row : found.rows) {
        const proto::Mac mac = proto::MacFromRowText(row.mac);
        if (rows.emplace(mac, &row).second) order.push_back(mac);
    }
    const std::vector<proto::Mac>& selected = plan.selectAll ? order : plan.selected;
    std::vector<FoundModule> modulesFound;
    for (const proto::Mac& mac : order) {
        const proto::SearchRow& row = *rows.at(mac);
        modulesFound.push_back({mac, ConfigGeneration(row.generation()), row.ip});
    }
    if (auto st = CheckAgainstSearch(plan, modulesFound); !st) return config::Error{st.error()};

    report.modules.reserve(selected.size());
    for (const proto::Mac& mac : selected) {
        const proto::SearchRow& row = *rows.at(mac);
        ModuleReport r;
        r.mac = mac;
        r.generation = row.generation();
        r.name = config::DecodeModuleText(row.name);
        report.modules.push_back(std::move(r));
    }

    // Read every selected module.
    say("reading " + std::to_string(selected.size()) + " modules");
    std::vector<client::BatchItem> reads(report.modules.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        reads[i].op = client::BatchOp::Read;
        reads[i].generation = report.modules[i].generation;
        reads[i].target = report.modules[i].mac;
    }
    client::BatchOptions readOptions;
    readOptions.maxInFlight = options.parallel;
    readOptions.readResends = options.readResends;
    if (auto err = session.RunBatch(reads, readOptions)) {
        report.fatal = *err;
        return finish();
    }

    // What changes where. Every planned write is checked before the first is
    // sent: a plan that fails anywhere writes nowhere.
    std::vector<Work> work;
    std::vector<std::string> refusals;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        ModuleReport& r = report.modules[i];
        if (!reads[i].config) {
            Fail(r, "read: " + (reads[i].error ? reads[i].error->message : std::string("no answer")));
            continue;
        }
        const config::ModuleConfig now = std::visit([](const auto& c) { return config::ModuleConfig(c); }, *reads[i].config);
        Work w{&r, now, {}, std::nullopt, true};
        auto planned = PlannedConfig(plan, r.mac, now, &w.fields);
        if (!planned) {
            Fail(r, planned.error());
            continue;
        }
        w.planned = *planned;
        auto changes = config::Diff(now, w.planned);
        if (!changes) {
            Fail(r, changes.error());
            continue;
        }
        r.changes = std::move(*changes);
        if (r.changes.empty()) {
            r.outcome = ModuleOutcome::Unchanged;
            continue;
        }
        const config::WriteScope& scope =
            r.generation == proto::Generation::Legacy ? config::WriteAllScope() : ScopeOf(plan);
        for (const std::string& p : config::WriteProblems(w.planned, scope, &now))
            refusals.push_back("module " + proto::FormatMac(r.mac) + ": " + p);
        r.outcome = options.dryRun ? ModuleOutcome::WouldChange : ModuleOutcome::Changed;
        if (!options.dryRun) work.push_back(std::move(w));
    }
    if (!refusals.empty()) {
        std::string all;
        for (const std::string& p : refusals) all += (all.empty() ? "" : "\n") + p;
        return config::Error{all};
    }
    if (work.empty()) return finish();

    // Write, once each.
    say("writing " + std::to_string(work.size()) + " modules");
    std::vector<client::BatchItem> writes(work.size());
    for (std::size_t i = 0; i < work.size(); ++i) {
        const ModuleReport& r = *work[i].report;
        writes[i].op = client::BatchOp::Write;
        writes[i].generation = r.generation;
        writes[i].target = r.mac;
        writes[i].command =
            r.generation == proto::Generation::Legacy ? config::WriteAllScope().command : plan.scopeCommand;
        const auto bytes = work[i].planned.bytes();
        writes[i].payload.assign(bytes.begin(), bytes.end());
    }
    client::BatchOptions writeOptions;
    writeOptions.maxInFlight = options.parallel;
    if (auto err = session.RunBatch(writes, writeOptions)) {
        report.fatal = *err;
        for (Work& w : work) Fail(*w.report, "write: " + err->message);
        return finish();
    }
    report.writesSent = writes.size();
    bool anyReboot = false;
    for (std::size_t i = 0; i < work.size(); ++i) {
        work[i].writeError = writes[i].error;
        // A port write does not restart the module; an unacknowledged one may have.
        work[i].rebooting = writes[i].ack == 0 || client::AckReboots(writes[i].ack);
        anyReboot = anyReboot || work[i].rebooting;
    }

    // Wait out the reboots, then read again until each answers or the window closes.
    const auto waitStart = Clock::now();
    if (anyReboot) {
        say("waiting for the modules to restart");
        WaitUntil(waitStart + options.rebootWait, options.stopRequested);
    }
    say("verifying " + std::to_string(work.size()) + " modules");
    std::vector<client::BatchItem> verify(work.size());
    for (std::size_t i = 0; i < work.size(); ++i) {
        verify[i].op = client::BatchOp::Read;
        verify[i].generation = work[i].report->generation;
        verify[i].target = work[i].report->mac;
    }
    client::BatchOptions verifyOptions;
    verifyOptions.maxInFlight = options.parallel;
    verifyOptions.quiet = options.verifyInterval;
    verifyOptions.readResends =
        static_cast<int>(std::max<long long>(1, options.verifyWindow.count() / std::max<long long>(1, options.verifyInterval.count())));
    const auto verifyError = session.RunBatch(verify, verifyOptions);
    report.rebootWaitSeconds = Seconds(Clock::now() - waitStart);
    for (std::size_t i = 0; i < work.size(); ++i) {
        Work& w = work[i];
        const std::string written = w.writeError ? " (write: " + w.writeError->message + ")" : "";
        if (verifyError) {
            Fail(*w.report, "verify: " + verifyError->message + written);
        } else if (!verify[i].config) {
            Fail(*w.report, "did not answer after its write" + written);
        } else {
            const config::ModuleConfig read =
                std::visit([](const auto& c) { return config::ModuleConfig(c); }, *verify[i].config);
            if (auto m = Mismatch(read, w.planned, w.fields); !m.empty()) Fail(*w.report, "verify: " + m + written);
        }
    }
    if (verifyError) report.fatal = *verifyError;
    return finish();
}

}  // namespace orb::fleet
