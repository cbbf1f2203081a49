/*
 * Does the work of each stage of an apply and leaves the order of the stages to the caller.
 * Discover turns the search into module reports, Read and VerifyReads ask the modules in batches,
 * Prepare decides what to write, Write sends it, and JudgeVerify settles the outcome. Work entries
 * carry the planned configuration from Prepare through Write to the verify, and point back to
 * their module by index. Answers that look foreign are noted in the report and asked again alone,
 * and the second answer replaces the first.
 */
#include "fleet/apply_stages.h"

#include <algorithm>
#include <map>
#include <utility>

#include "config/text_codec.h"
#include "protocol/mac.h"

namespace orb::fleet::stages {

namespace {

// Replaces outcome and reason only; changes, strange and refusals found earlier stay in the
// report.
void Fail(ModuleReport& r, std::string reason) {
    r.outcome = ModuleOutcome::Failed;
    r.reason = std::move(reason);
}

void Interrupted(ModuleReport& r, std::string what) {
    r.outcome = ModuleOutcome::Interrupted;
    r.reason = std::move(what);
}

void Note(ModuleReport& r, const std::string& what) {
    // Keeps a repeated note from being listed twice. The test is for a substring, so a text
    // contained in an earlier, longer note is dropped too.
    if (r.strange.find(what) != std::string::npos) return;
    r.strange += (r.strange.empty() ? "" : "; ") + what;
}

// Failures that say something about the answers, not about silence or the socket.
bool AnsweredStrangely(const client::BatchItem& item) {
    // Counts even when a valid configuration arrived as well, since other answers came under the
    // same MAC.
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
    // Runs on a copy, so a batch that fails as a whole leaves the caller's item as it was. The
    // options come by value, so narrowing them here does not touch the caller's batch.
    std::vector<client::BatchItem> one{item};
    options.maxInFlight = 1;
    options.onFinished = nullptr;
    if (auto err = session.RunBatch(one, options)) return err;
    item = std::move(one[0]);
    return std::nullopt;
}

// A planned field that the module does not hold after the write, or "".
std::string Mismatch(const proto::ModuleConfig& read, const proto::ModuleConfig& planned,
                     const std::vector<const config::Field*>& fields) {
    // Looks only at the fields the plan sets and reports the first that differs; other fields may
    // have any value.
    for (const config::Field* f : fields) {
        if (config::GetValue(read, *f, true) == config::GetValue(planned, *f, true)) continue;
        // The value of a secret field must not reach the report, so only its name is given.
        if (f->secret) return f->name() + " does not hold the planned value";
        return f->name() + " is " + config::DisplayValue(read, *f) + ", planned " + config::DisplayValue(planned, *f);
    }
    return {};
}

// Another name (bytes) or address than the configuration planned for the
// module: after a write, the verify read's counterpart of the search check.
bool OtherIdentity(const proto::ModuleConfig& read, const proto::ModuleConfig& planned) {
    // Both generations have a name and an address, so the visit brings either layout to the same
    // pair and the two can be compared.
    auto identity = [](const proto::ModuleConfig& c) {
        return std::visit(
            [](const auto& v) { return std::pair<std::string, proto::Ipv4>(v.moduleName(), v.moduleIp()); }, c);
    };
    return identity(read) != identity(planned);
}

// The write command a module takes: a legacy module has only its full write.
std::uint8_t WriteCommand(const Plan& plan, const ModuleReport& r) {
    return r.generation == proto::Generation::Legacy ? config::WriteAllScope().command : plan.scopeCommand;
}

// Sets only the number in flight; the read stages add their own resends and waiting time.
client::BatchOptions Parallel(const ApplyOptions& options) {
    client::BatchOptions o;
    o.maxInFlight = options.parallel;
    return o;
}

// What a module was sent when a stop came before its verify.
const char* SentNotVerified(const Work& w) {
    return w.ack != 0 ? "written (acknowledged), not yet verified" : "the write was sent; its result is unknown";
}

bool Stopped(const ApplyOptions& options) { return options.stopRequested && options.stopRequested(); }

}  // namespace

client::BatchItem BatchItemFor(const ModuleReport& module, client::BatchOp op) {
    client::BatchItem item;
    item.op = op;
    item.generation = module.generation;
    item.target = module.mac;
    // Keeps the request on the interface where the search heard the module.
    item.adapter = module.adapter;
    return item;
}

client::BatchItem WriteItemFor(const ModuleReport& module, std::uint8_t command, const proto::ModuleConfig& block) {
    client::BatchItem item = BatchItemFor(module, client::BatchOp::Write);
    item.command = command;
    const auto bytes = block.bytes();
    // Copies the bytes, so the item does not depend on the block afterwards.
    item.payload.assign(bytes.begin(), bytes.end());
    return item;
}

orb::Result<Discovered> Discover(const Plan& plan, const client::SearchResult& found) {
    Discovered d;
    // A search cut short has not heard every module: judging the plan
    // against it would call the rest missing.
    if (found.error && (found.rows.empty() || found.error->kind == orb::ErrorKind::Stopped)) {
        // An error with rows at hand is fatal only if it was a stop; otherwise the rows that did
        // arrive are used.
        d.fatal = found.error;
        return d;
    }
    // Points into found.rows, which must stay unchanged while this function runs; what is returned
    // holds copies.
    std::map<proto::Mac, const proto::SearchRow*> rows;
    std::vector<proto::Mac> order;
    std::vector<FoundModule> modulesFound;
    for (const proto::SearchRow& row : found.rows) {
        const proto::Mac mac = proto::MacFromRowText(row.mac);
        // The first row for a MAC wins: rows for A, B, A give two modules, A and B, in that order.
        if (!rows.emplace(mac, &row).second) continue;
        order.push_back(mac);
        modulesFound.push_back({mac, row.generation(), row.ip});
    }
    // Must precede the lookups below, since rows.at throws for a MAC that the search did not find.
    if (auto st = CheckAgainstSearch(plan, modulesFound); !st) return st.error();

    const std::vector<proto::Mac>& selected = plan.selectAll ? order : plan.selected;
    d.modules.reserve(selected.size());
    d.rows.reserve(selected.size());
    for (const proto::Mac& mac : selected) {
        const proto::SearchRow& row = *rows.at(mac);
        ModuleReport r;
        r.mac = mac;
        r.generation = row.generation();
        r.name = config::DecodeModuleText(row.name);
        r.adapter = row.adapter;
        // modules and rows grow together, so one index serves both; Read relies on this when it
        // compares an answer with its search row.
        d.modules.push_back(std::move(r));
        d.rows.push_back(row);
    }
    return d;
}

ReadAnswers Read(client::Session& session, std::span<ModuleReport> modules, std::span<const proto::SearchRow> rows,
                 const ApplyOptions& options) {
    ReadAnswers read;
    for (const ModuleReport& r : modules) read.items.push_back(BatchItemFor(r, client::BatchOp::Read));
    client::BatchOptions batch = Parallel(options);
    batch.readResends = options.readResends;
    if (auto err = session.RunBatch(read.items, batch)) {
        read.fatal = *err;
        return read;
    }
    // Items keep the order of modules and rows. Stop is asked before each one because a repeated
    // question waits for its own answer.
    for (std::size_t i = 0; i < read.items.size() && !Stopped(options); ++i) {
        client::BatchItem& item = read.items[i];
        std::string why;
        if (AnsweredStrangely(item))
            why = StrangeText(item, "read");
        else if (item.config && client::ContradictsSearchRow(*item.config, rows[i]))
            why = "read: a configuration under its MAC with another name or address than its search answer";
        if (why.empty()) continue;
        Note(modules[i], why);
        // The item is overwritten, so Prepare sees only the answer given alone, or its error.
        if (auto err = AskAlone(session, item, batch)) {
            read.fatal = *err;
            return read;
        }
    }
    return read;
}

orb::Result<std::vector<Work>> Prepare(const Plan& plan, std::span<ModuleReport> modules,
                                       std::span<const client::BatchItem> reads, bool dryRun) {
    std::vector<Work> work;
    std::vector<std::string> refusals;
    // Goes through every module before giving a verdict, so that all refusals are reported
    // together. A module that cannot be read or planned fails by itself and does not hold up the
    // others.
    for (std::size_t i = 0; i < reads.size(); ++i) {
        ModuleReport& r = modules[i];
        if (!reads[i].config) {
            Fail(r, "read: " + (reads[i].error ? reads[i].error->message : std::string("no answer")));
            continue;
        }
        const proto::ModuleConfig& now = *reads[i].config;
        Work w;
        w.module = i;
        // Also fills w.fields, the list of planned fields that the verify read is later checked
        // against.
        auto planned = PlannedConfig(plan, r.mac, now, &w.fields);
        if (!planned) {
            Fail(r, planned.error().message);
            continue;
        }
        w.planned = *planned;
        // The layout of a write is the module's own generation, as its search
        // answer and its read answer's signature say; never the other one.
        if (w.planned.generation() != r.generation) {
            Fail(r, "refused: the configuration is of the other generation than the module");
            continue;
        }
        auto changes = config::Diff(now, w.planned);
        if (!changes) {
            Fail(r, changes.error().message);
            continue;
        }
        r.changes = std::move(*changes);
        // A module that already holds the plan leaves here, before the write rules are applied, so
        // it cannot cause a refusal.
        if (r.changes.empty()) {
            r.outcome = ModuleOutcome::Unchanged;
            continue;
        }
        const config::WriteScope& scope =
            r.generation == proto::Generation::Legacy ? config::WriteAllScope() : ScopeOf(plan);
        r.refusals = config::WriteProblems(w.planned, scope, &now);
        for (const config::Problem& p : r.refusals)
            refusals.push_back("module " + proto::FormatMac(r.mac) + ": " + p.text);
        // Changed is provisional here: nothing has been sent, and later stages overwrite it unless
        // the verify read bears it out.
        r.outcome = dryRun ? ModuleOutcome::WouldChange : ModuleOutcome::Changed;
        if (!dryRun) work.push_back(std::move(w));
    }
    // One refused module is enough to drop the work for all, also on a dry run. Each problem gets
    // its own line in the message.
    if (!refusals.empty()) {
        std::string all;
        for (const std::string& p : refusals) all += (all.empty() ? "" : "\n") + p;
        return InvalidError(all);
    }
    return work;
}

Written Write(client::Session& session, const Plan& plan, std::span<ModuleReport> modules, std::span<Work> work,
              const ApplyOptions& options) {
    Written written;
    std::vector<client::BatchItem> writes;
    // One item per Work entry in the same order, which the loop after the batch needs to pair the
    // results.
    for (const Work& w : work) {
        const ModuleReport& r = modules[w.module];
        writes.push_back(WriteItemFor(r, WriteCommand(plan, r), w.planned));
    }
    if (auto err = session.RunBatch(writes, Parallel(options))) {
        written.fatal = *err;
        for (const Work& w : work) Fail(modules[w.module], "write: " + err->message + " (not written)");
        return written;
    }
    for (std::size_t i = 0; i < work.size(); ++i) {
        Work& w = work[i];
        w.writeError = writes[i].error;
        w.sent = writes[i].sent;
        w.ack = writes[i].ack;
        if (writes[i].strange > 0 && w.ack != 0)
            Note(modules[w.module], "write: an acknowledgement under its MAC that echoed something else");
        // A port write does not restart the module; an unacknowledged one may have.
        w.rebooting = w.ack == 0 || client::AckReboots(w.ack);
        // A write that never went out cannot have restarted anything, so it does not make the
        // caller wait.
        written.anyReboot = written.anyReboot || (w.sent && w.rebooting);
    }
    return written;
}

void InterruptAfterWrite(std::span<ModuleReport> modules, std::span<const Work> work) {
    for (const Work& w : work) {
        ModuleReport& r = modules[w.module];
        if (!w.sent)
            Interrupted(r, "not written");
        else
            Interrupted(r, SentNotVerified(w));
    }
}

VerifyAnswers VerifyReads(client::Session& session, std::span<ModuleReport> modules, std::span<Work> work,
                          const ApplyOptions& options) {
    VerifyAnswers v;
    for (Work& w : work) {
        if (w.sent) {
            // Keeps pointers into work, so the vector behind it must not grow or move while the
            // answers are in use.
            v.sent.push_back(&w);
            v.items.push_back(BatchItemFor(modules[w.module], client::BatchOp::Read));
        } else {
            Fail(modules[w.module],
                 "write: " + (w.writeError ? w.writeError->message : std::string("not sent")) + " (not written)");
        }
    }
    client::BatchOptions batch = Parallel(options);
    batch.quiet = options.verifyInterval;
    // Spreads the window over intervals: 20000 ms at 1000 ms gives 20 resends. The inner max
    // avoids a division by zero, and the outer one keeps at least one resend when the window is
    // shorter than the interval.
    batch.readResends = static_cast<int>(
        std::max<long long>(1, options.verifyWindow.count() / std::max<long long>(1, options.verifyInterval.count())));
    v.error = session.RunBatch(v.items, batch);
    auto holds = [](const client::BatchItem& item, const Work& w) {
        return item.config && Mismatch(*item.config, w.planned, w.fields).empty() &&
               !OtherIdentity(*item.config, w.planned);
    };
    // A verify answer that is strange, or does not hold the plan, is asked
    // again alone: among many in flight it may not be the module's own.
    for (std::size_t i = 0; i < v.sent.size() && !v.error && !Stopped(options); ++i) {
        const bool strange = AnsweredStrangely(v.items[i]);
        // Silent modules are passed over, as they have used up their resends; an answer that holds
        // the plan needs no second question.
        if (!strange && (!v.items[i].config || holds(v.items[i], *v.sent[i]))) continue;
        if (strange) Note(modules[v.sent[i]->module], StrangeText(v.items[i], "verify"));
        // An error here ends the loop through its condition, and the caller then judges every sent
        // module by it.
        v.error = AskAlone(session, v.items[i], batch);
    }
    return v;
}

// The order of the cases matters: a failed batch comes first, then a missing answer, and only then
// the fields. If no case applies, the Changed set by Prepare stands, for example when no
// acknowledgement came but the read shows every planned value.
void JudgeVerify(ModuleReport& module, const Work& w, const client::BatchItem& read,
                 const std::optional<orb::Error>& verifyError, bool stopped) {
    // Added to the failure texts so that a write that already went wrong is not hidden by the
    // verify's own error.
    const std::string written = w.writeError ? " (write: " + w.writeError->message + ")" : "";
    if (verifyError) {
        Fail(module, "verify: " + verifyError->message + written);
    } else if (!read.config &&
               (stopped || !read.finished || (read.error && read.error->kind == orb::ErrorKind::Stopped))) {
        // Without an answer, a stop leaves the result open, so the module is not called failed.
        Interrupted(module, SentNotVerified(w));
    } else if (!read.config) {
        Fail(module, (read.error && read.error->kind != orb::ErrorKind::NoAnswer
                          ? "verify: " + read.error->message
                          : std::string("did not answer after its write")) +
                         written);
    } else if (auto m = Mismatch(*read.config, w.planned, w.fields); !m.empty()) {
        // Comes before the acknowledgement is looked at: a wrong field is a failure whatever the
        // module acknowledged.
        Fail(module, "verify: " + m + written);
    } else if (w.ack == 0 && w.writeError && w.writeError->kind == orb::ErrorKind::EchoMismatch) {
        module.outcome = ModuleOutcome::ChangedAckWrong;
        module.reason = "the acknowledgement did not echo what was sent; the verify read shows the change";
    }
}

}  // namespace orb::fleet::stages
