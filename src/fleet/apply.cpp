#include "fleet/apply.h"

#include <algorithm>
#include <map>
#include <thread>

#include "config/text_codec.h"
#include "protocol/mac.h"

namespace orb::fleet {

namespace {

using Clock = std::chrono::steady_clock;

proto::Generation ConfigGeneration(proto::Generation g) {
    return g == proto::Generation::Legacy ? proto::Generation::Legacy : proto::Generation::Current;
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
std::string Mismatch(const proto::ModuleConfig& read, const proto::ModuleConfig& planned,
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
    proto::ModuleConfig planned;
    std::vector<const config::Field*> fields;
    std::optional<orb::Error> writeError;
    bool rebooting = true;
    bool sent = false;
    std::uint8_t ack = 0;
};

void Note(ModuleReport& r, const std::string& what) {
    if (r.strange.find(what) != std::string::npos) return;
    r.strange += (r.strange.empty() ? "" : "; ") + what;
}

// Failures that say something about the answers, not about silence or the socket.
bool AnsweredStrangely(const client::BatchItem& item) {
    if (item.strange > 0) return true;
    if (item.config || !item.error) return false;
    const orb::ErrorKind k = item.error->kind;
    return k != orb::ErrorKind::NoAnswer && k != orb::ErrorKind::Stopped && k != orb::ErrorKind::Socket;
}

std::string StrangeText(const client::BatchItem& item, const char* phase) {
    if (!item.config && item.error) return std::string(phase) + ": " + item.error->message;
    return std::string(phase) + ": answers under its MAC that were not its own";
}

// The module asked again with nothing else in flight; only this is believed.
std::optional<orb::Error> AskAlone(client::Session& session, client::BatchItem& item, client::BatchOptions options) {
    std::vector<client::BatchItem> one{item};
    options.maxInFlight = 1;
    options.onFinished = nullptr;
    if (auto err = session.RunBatch(one, options)) return err;
    item = std::move(one[0]);
    return std::nullopt;
}

// Another name (bytes) or address than the configuration planned for the
// module: after a write, the verify read's counterpart of the search check.
bool OtherIdentity(const proto::ModuleConfig& read, const proto::ModuleConfig& planned) {
    auto identity = [](const proto::ModuleConfig& c) {
        return std::visit(
            [](const auto& v) { return std::pair<std::string, proto::Ipv4>(v.moduleName(), v.moduleIp()); }, c);
    };
    return identity(read) != identity(planned);
}

// What an interrupted apply had sent to a module.
void Interrupted(ModuleReport& r, const std::string& what) {
    r.outcome = ModuleOutcome::Interrupted;
    r.reason = what;
}

}  // namespace

const char* OutcomeName(ModuleOutcome o) {
    switch (o) {
        case ModuleOutcome::Unchanged: return "unchanged";
        case ModuleOutcome::Changed: return "changed";
        case ModuleOutcome::WouldChange: return "would change";
        case ModuleOutcome::Failed: return "failed";
        case ModuleOutcome::ChangedAckWrong: return "changed, acknowledgement wrong";
        case ModuleOutcome::Interrupted: return "interrupted";
    }
    return "?";
}

orb::Result<ApplyReport> Apply(client::Session& session, const Plan& plan, const ApplyOptions& options) {
    const auto start = Clock::now();
    auto say = [&](const std::string& line) {
        if (options.progress) options.progress(line);
    };
    auto stopped = [&] { return options.stopRequested && options.stopRequested(); };
    ApplyReport report;
    auto finish = [&]() -> orb::Result<ApplyReport> {
        for (const ModuleReport& m : report.modules) {
            switch (m.outcome) {
                case ModuleOutcome::Unchanged: ++report.unchanged; break;
                case ModuleOutcome::Changed: ++report.changed; break;
                case ModuleOutcome::WouldChange: ++report.wouldChange; break;
                case ModuleOutcome::Failed: ++report.failed; break;
                case ModuleOutcome::ChangedAckWrong: ++report.ackWrong; break;
                case ModuleOutcome::Interrupted: ++report.interrupted; break;
            }
        }
        report.seconds = Seconds(Clock::now() - start);
        return report;
    };

    // Which modules there are, and of which generation.
    say("searching");
    const client::SearchResult found = session.Search();
    // A search cut short has not heard every module: judging the plan
    // against it would call the rest missing.
    if (found.error && (found.rows.empty() || found.error->kind == orb::ErrorKind::Stopped)) {
        report.fatal = found.error;
        return finish();
    }
    std::map<proto::Mac, const proto::SearchRow*> rows;
    std::vector<proto::Mac> order;
    // A module heard on several adapters is worked on through the first one
    // it answered on.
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
    if (auto st = CheckAgainstSearch(plan, modulesFound); !st) return st.error();

    report.modules.reserve(selected.size());
    for (const proto::Mac& mac : selected) {
        const proto::SearchRow& row = *rows.at(mac);
        ModuleReport r;
        r.mac = mac;
        r.generation = row.generation();
        r.name = config::DecodeModuleText(row.name);
        r.adapter = row.adapter;
        report.modules.push_back(std::move(r));
    }

    // Read every selected module. A module whose answers were strange, or
    // whose block contradicts its own search answer, is asked again alone
    // before anything is built on what it said.
    say("reading " + std::to_string(selected.size()) + " modules");
    std::vector<client::BatchItem> reads(report.modules.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        reads[i].op = client::BatchOp::Read;
        reads[i].generation = report.modules[i].generation;
        reads[i].target = report.modules[i].mac;
        reads[i].adapter = report.modules[i].adapter;
    }
    client::BatchOptions readOptions;
    readOptions.maxInFlight = options.parallel;
    readOptions.readResends = options.readResends;
    if (auto err = session.RunBatch(reads, readOptions)) {
        report.fatal = *err;
        return finish();
    }
    for (std::size_t i = 0; i < reads.size() && !stopped(); ++i) {
        ModuleReport& r = report.modules[i];
        const proto::SearchRow& row = *rows.at(r.mac);
        std::string why;
        if (AnsweredStrangely(reads[i]))
            why = StrangeText(reads[i], "read");
        else if (reads[i].config && client::ContradictsSearchRow(*reads[i].config, row))
            why = "read: a configuration under its MAC with another name or address than its search answer";
        if (why.empty()) continue;
        Note(r, why);
        if (auto err = AskAlone(session, reads[i], readOptions)) {
            report.fatal = *err;
            return finish();
        }
    }
    if (stopped()) {
        for (ModuleReport& r : report.modules) Interrupted(r, "interrupted while reading; not written");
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
        const proto::ModuleConfig now =
            std::visit([](const auto& c) { return proto::ModuleConfig(c); }, *reads[i].config);
        Work w{&r, now, {}, std::nullopt, true};
        auto planned = PlannedConfig(plan, r.mac, now, &w.fields);
        if (!planned) {
            Fail(r, planned.error().message);
            continue;
        }
        w.planned = *planned;
        // The layout of a write is the module's own generation, as its search
        // answer and its read answer's signature say; never the other one.
        if (w.planned.generation() != ConfigGeneration(r.generation)) {
            Fail(r, "refused: the configuration is of the other generation than the module");
            continue;
        }
        auto changes = config::Diff(now, w.planned);
        if (!changes) {
            Fail(r, changes.error().message);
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
        return InvalidError(all);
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
        writes[i].adapter = r.adapter;
        writes[i].command =
            r.generation == proto::Generation::Legacy ? config::WriteAllScope().command : plan.scopeCommand;
        const auto bytes = work[i].planned.bytes();
        writes[i].payload.assign(bytes.begin(), bytes.end());
    }
    client::BatchOptions writeOptions;
    writeOptions.maxInFlight = options.parallel;
    if (auto err = session.RunBatch(writes, writeOptions)) {
        report.fatal = *err;
        for (Work& w : work) Fail(*w.report, "write: " + err->message + " (not written)");
        return finish();
    }
    bool anyReboot = false;
    for (std::size_t i = 0; i < work.size(); ++i) {
        Work& w = work[i];
        w.writeError = writes[i].error;
        w.sent = writes[i].sent;
        w.ack = writes[i].ack;
        report.writesSent += w.sent ? 1 : 0;
        if (writes[i].strange > 0 && w.ack != 0)
            Note(*w.report, "write: an acknowledgement under its MAC that echoed something else");
        // A port write does not restart the module; an unacknowledged one may have.
        w.rebooting = w.ack == 0 || client::AckReboots(w.ack);
        anyReboot = anyReboot || (w.sent && w.rebooting);
    }
    // Interrupted: say per module what went out; nothing is verified.
    auto reportInterrupted = [&](const char* acknowledged) {
        for (Work& w : work) {
            if (!w.sent)
                Interrupted(*w.report, "not written");
            else if (w.ack != 0)
                Interrupted(*w.report, acknowledged);
            else
                Interrupted(*w.report, "the write was sent; its result is unknown");
        }
        return finish();
    };
    if (stopped()) return reportInterrupted("written (acknowledged), not yet verified");

    // Wait out the reboots, then read again until each answers or the window closes.
    const auto waitStart = Clock::now();
    if (anyReboot) {
        say("waiting for the modules to restart");
        WaitUntil(waitStart + options.rebootWait, options.stopRequested);
        if (stopped()) return reportInterrupted("written (acknowledged), not yet verified");
    }
    std::vector<Work*> sentWork;
    for (Work& w : work) {
        if (w.sent)
            sentWork.push_back(&w);
        else
            Fail(*w.report,
                 "write: " + (w.writeError ? w.writeError->message : std::string("not sent")) + " (not written)");
    }
    say("verifying " + std::to_string(sentWork.size()) + " modules");
    std::vector<client::BatchItem> verify(sentWork.size());
    for (std::size_t i = 0; i < sentWork.size(); ++i) {
        verify[i].op = client::BatchOp::Read;
        verify[i].generation = sentWork[i]->report->generation;
        verify[i].target = sentWork[i]->report->mac;
        verify[i].adapter = sentWork[i]->report->adapter;
    }
    client::BatchOptions verifyOptions;
    verifyOptions.maxInFlight = options.parallel;
    verifyOptions.quiet = options.verifyInterval;
    verifyOptions.readResends = static_cast<int>(
        std::max<long long>(1, options.verifyWindow.count() / std::max<long long>(1, options.verifyInterval.count())));
    auto verifyError = session.RunBatch(verify, verifyOptions);
    auto holds = [&](const client::BatchItem& item, const Work& w) {
        if (!item.config) return false;
        const proto::ModuleConfig read = std::visit([](const auto& c) { return proto::ModuleConfig(c); }, *item.config);
        return Mismatch(read, w.planned, w.fields).empty() && !OtherIdentity(read, w.planned);
    };
    // A verify answer that is strange, or does not hold the plan, is asked
    // again alone: among many in flight it may not be the module's own.
    for (std::size_t i = 0; i < sentWork.size() && !verifyError && !stopped(); ++i) {
        const bool strange = AnsweredStrangely(verify[i]);
        if (!strange && (!verify[i].config || holds(verify[i], *sentWork[i]))) continue;
        if (strange) Note(*sentWork[i]->report, StrangeText(verify[i], "verify"));
        verifyError = AskAlone(session, verify[i], verifyOptions);
    }
    report.rebootWaitSeconds = Seconds(Clock::now() - waitStart);
    for (std::size_t i = 0; i < sentWork.size(); ++i) {
        Work& w = *sentWork[i];
        const std::string written = w.writeError ? " (write: " + w.writeError->message + ")" : "";
        if (verifyError) {
            Fail(*w.report, "verify: " + verifyError->message + written);
        } else if (!verify[i].config && (stopped() || !verify[i].finished ||
                                         (verify[i].error && verify[i].error->kind == orb::ErrorKind::Stopped))) {
            Interrupted(*w.report, w.ack != 0 ? "written (acknowledged), not yet verified"
                                              : "the write was sent; its result is unknown");
        } else if (!verify[i].config) {
            Fail(*w.report, (verify[i].error && verify[i].error->kind != orb::ErrorKind::NoAnswer
                                 ? "verify: " + verify[i].error->message
                                 : std::string("did not answer after its write")) +
                                written);
        } else {
            const proto::ModuleConfig read =
                std::visit([](const auto& c) { return proto::ModuleConfig(c); }, *verify[i].config);
            if (auto m = Mismatch(read, w.planned, w.fields); !m.empty()) {
                Fail(*w.report, "verify: " + m + written);
            } else if (w.ack == 0 && w.writeError && w.writeError->kind == orb::ErrorKind::EchoMismatch) {
                w.report->outcome = ModuleOutcome::ChangedAckWrong;
                w.report->reason = "the acknowledgement did not echo what was sent; the verify read shows the change";
            }
        }
    }
    if (verifyError) report.fatal = *verifyError;
    return finish();
}

}  // namespace orb::fleet
