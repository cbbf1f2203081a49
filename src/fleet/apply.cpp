/*
 * Carries one plan through to a finished report: search, read, prepare, write, wait, verify. Each
 * stage is a function of the stages namespace, and this code decides after each whether to go on,
 * stop or give up. The shared state is report.modules, which the stages fill in place and which
 * Work entries refer to by index, so its order and size stay fixed once the search is taken over.
 * Teller watches the same vector and passes each module's steps to the caller's callback. A failed
 * socket ends in a report with fatal set, while a plan that may not be carried out ends in an
 * error result.
 */
#include "fleet/apply.h"

#include <algorithm>
#include <span>
#include <thread>

#include "fleet/apply_stages.h"
#include "protocol/mac.h"

namespace orb::fleet {

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The modules come back on their own time; the wait ends early on stop.
void WaitUntil(Clock::time_point until, const std::function<bool()>& stopRequested) {
    // Sleeps in slices of at most 50 ms so that a stop is noticed soon: with 120 ms left it sleeps
    // about 50, 50 and 20. An empty stopRequested means no stop can come.
    while (Clock::now() < until && !(stopRequested && stopRequested())) {
        const auto left = until - Clock::now();
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
    }
}

// Adds to the counters without clearing them, so it may run just once per report, when the
// outcomes are settled; Apply's finish is its one caller.
void Count(ApplyReport& report) {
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
}

std::string Joined(const std::vector<config::Problem>& problems) {
    std::string out;
    for (const config::Problem& p : problems) out += (out.empty() ? "" : "; ") + p.text;
    return out;
}

// Each module's steps as values, told once each, the last one final.
class Teller {
public:
    // Both references must outlive the Teller, and modules must already have its full size, since
    // done_ is sized from it here.
    Teller(const ApplyOptions& options, const std::vector<ModuleReport>& modules)
        : tell_(options.onModule), modules_(modules), done_(modules.size(), false) {}
    // Once a module was told as final, later calls for it are dropped, so callers may loop over
    // all modules without checking. With as set, that report is told in place of the stored one.
    void Tell(std::size_t i, ModuleStep step, bool final, const stages::Work* work = nullptr,
              const ModuleReport* as = nullptr) {
        if (!tell_ || done_[i]) return;
        done_[i] = final;
        ModuleProgress p;
        p.step = step;
        // The report is copied, so the listener holds a snapshot that later stages do not alter.
        p.module = as != nullptr ? *as : modules_[i];
        p.final = final;
        p.written = work != nullptr && work->sent;
        p.acknowledged = work != nullptr && work->ack != 0;
        tell_(p);
    }
    // After the prepare: each module's outcome as far as the read tells.
    void Prepared(bool writes) {
        // Only a changed module in a run that writes has more to come. In a run with work, an
        // unchanged or failed module is final here; with no work, all of them are.
        for (std::size_t i = 0; i < modules_.size(); ++i)
            Tell(i, ModuleStep::Read, !writes || modules_[i].outcome != ModuleOutcome::Changed);
    }
    // A module that would have been written is failed: nothing was.
    void Refused() {
        for (std::size_t i = 0; i < modules_.size(); ++i) {
            // Works on a copy: the caller gets an error instead of the report, so the stored
            // outcomes stay untouched. Modules that failed their read or need no change keep their
            // own outcome.
            ModuleReport m = modules_[i];
            if (m.outcome == ModuleOutcome::Changed || m.outcome == ModuleOutcome::WouldChange) {
                m.outcome = ModuleOutcome::Failed;
                m.reason = m.refusals.empty() ? "not written: another module's configuration is refused"
                                              : "refused: " + Joined(m.refusals);
            }
            Tell(i, ModuleStep::Refused, true, nullptr, &m);
        }
    }
    void Written(std::span<const stages::Work> work) {
        for (const stages::Work& w : work) Tell(w.module, ModuleStep::Written, false, &w);
    }
    // Every module not yet told its end, as the report has it.
    void Done(std::span<const stages::Work> work = {}) {
        // Work covers only the modules to be written, so it is spread out by module index; the
        // others keep a null pointer and are told as not written.
        std::vector<const stages::Work*> of(modules_.size(), nullptr);
        for (const stages::Work& w : work) of[w.module] = &w;
        for (std::size_t i = 0; i < modules_.size(); ++i) Tell(i, ModuleStep::Done, true, of[i]);
    }

private:
    const std::function<void(const ModuleProgress&)>& tell_;
    const std::vector<ModuleReport>& modules_;
    std::vector<bool> done_;
};

}  // namespace

const char* StepName(ModuleStep step) {
    switch (step) {
        case ModuleStep::Read: return "read";
        case ModuleStep::Refused: return "refused";
        case ModuleStep::Written: return "written";
        case ModuleStep::Done: return "done";
    }
    return "?";
}

config::UiText OutcomeText(ModuleOutcome o) {
    switch (o) {
        case ModuleOutcome::Unchanged: return config::UiText::OutcomeUnchanged;
        case ModuleOutcome::Changed: return config::UiText::OutcomeChanged;
        case ModuleOutcome::WouldChange: return config::UiText::OutcomeWouldChange;
        case ModuleOutcome::Failed: return config::UiText::OutcomeFailed;
        case ModuleOutcome::ChangedAckWrong: return config::UiText::OutcomeChangedAckWrong;
        case ModuleOutcome::Interrupted: return config::UiText::OutcomeInterrupted;
    }
    // Reached only by a value outside the enumeration, which is then shown as a failure, not as a
    // success.
    return config::UiText::OutcomeFailed;
}

std::string ModuleLine(const ModuleReport& m) {
    std::string line = proto::FormatMac(m.mac) + "  " +
                       (m.generation == proto::Generation::Legacy ? "legacy" : "current") + "  " + m.name + "  " +
                       OutcomeName(m.outcome);
    // The count is for changes that were sent: two changes give "changed (2 fields)", while "would
    // change" stands without a number.
    if (m.outcome == ModuleOutcome::Changed || m.outcome == ModuleOutcome::ChangedAckWrong)
        line += " (" + std::to_string(m.changes.size()) + (m.changes.size() == 1 ? " field)" : " fields)");
    if (!m.reason.empty()) line += ": " + m.reason;
    if (!m.strange.empty()) line += " [answered strangely: " + m.strange + "; asked again alone]";
    return line;
}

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
    // Every exit that returns a report goes through here, so that the counts and the duration are
    // filled in exactly once.
    auto finish = [&]() -> orb::Result<ApplyReport> {
        Count(report);
        report.seconds = Seconds(Clock::now() - start);
        return report;
    };

    say("searching");
    auto found = stages::Discover(plan, session.Search());
    if (!found) return found.error();
    // A search that failed or was stopped is no fault of the plan, so it comes back as a report
    // without modules.
    if (found->fatal) {
        report.fatal = found->fatal;
        return finish();
    }
    // Must come before the Teller is made, which keeps a reference to this vector. found->rows
    // stays behind for the read, with the same indexes.
    report.modules = std::move(found->modules);
    Teller teller(options, report.modules);

    say("reading " + std::to_string(report.modules.size()) + " modules");
    const stages::ReadAnswers read = stages::Read(session, report.modules, found->rows, options);
    if (read.fatal) {
        report.fatal = read.fatal;
        teller.Done();
        return finish();
    }
    if (stopped()) {
        // Nothing has been judged yet, so even modules that answered are marked as interrupted.
        for (ModuleReport& r : report.modules) {
            r.outcome = ModuleOutcome::Interrupted;
            r.reason = "interrupted while reading; not written";
        }
        teller.Done();
        return finish();
    }

    auto prepared = stages::Prepare(plan, report.modules, read.items, options.dryRun);
    if (!prepared) {
        teller.Refused();
        return prepared.error();
    }
    std::vector<stages::Work>& work = *prepared;
    teller.Prepared(!work.empty());
    // Empty on a dry run, or when no module both answered and needs a change. Prepared has then
    // told every module as final, so no Done is needed.
    if (work.empty()) return finish();

    say("writing " + std::to_string(work.size()) + " modules");
    const stages::Written written = stages::Write(session, plan, report.modules, work, options);
    if (written.fatal) {
        report.fatal = written.fatal;
        teller.Done(work);
        return finish();
    }
    for (const stages::Work& w : work) report.writesSent += w.sent ? 1 : 0;
    teller.Written(work);
    if (stopped()) {
        stages::InterruptAfterWrite(report.modules, work);
        teller.Done(work);
        return finish();
    }

    // Wait out the reboots, then read again until each answers or the window closes.
    const auto waitStart = Clock::now();
    // Skipped when no write sent may have restarted a module, so the verify reads start at once.
    if (written.anyReboot) {
        say("waiting for the modules to restart");
        WaitUntil(waitStart + options.rebootWait, options.stopRequested);
        if (stopped()) {
            stages::InterruptAfterWrite(report.modules, work);
            teller.Done(work);
            return finish();
        }
    }
    const auto sent = std::count_if(work.begin(), work.end(), [](const stages::Work& w) { return w.sent; });
    say("verifying " + std::to_string(sent) + " modules");
    const stages::VerifyAnswers verify = stages::VerifyReads(session, report.modules, work, options);
    report.rebootWaitSeconds = Seconds(Clock::now() - waitStart);
    // Asked once, so that all modules are judged by the same answer even if a stop comes during
    // the loop.
    const bool stop = stopped();
    // sent and items run in parallel. Modules whose write did not go out are not among them;
    // VerifyReads has already failed those.
    for (std::size_t i = 0; i < verify.sent.size(); ++i) {
        const stages::Work& w = *verify.sent[i];
        stages::JudgeVerify(report.modules[w.module], w, verify.items[i], verify.error, stop);
    }
    if (verify.error) report.fatal = *verify.error;
    teller.Done(work);
    return finish();
}

}  // namespace orb::fleet
