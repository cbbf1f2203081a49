#include "fleet/apply.h"

#include <algorithm>
#include <thread>

#include "fleet/apply_stages.h"

namespace orb::fleet {

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The modules come back on their own time; the wait ends early on stop.
void WaitUntil(Clock::time_point until, const std::function<bool()>& stopRequested) {
    while (Clock::now() < until && !(stopRequested && stopRequested())) {
        const auto left = until - Clock::now();
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
    }
}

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
        Count(report);
        report.seconds = Seconds(Clock::now() - start);
        return report;
    };

    say("searching");
    auto found = stages::Discover(plan, session.Search());
    if (!found) return found.error();
    if (found->fatal) {
        report.fatal = found->fatal;
        return finish();
    }
    report.modules = std::move(found->modules);

    say("reading " + std::to_string(report.modules.size()) + " modules");
    const stages::ReadAnswers read = stages::Read(session, report.modules, found->rows, options);
    if (read.fatal) {
        report.fatal = read.fatal;
        return finish();
    }
    if (stopped()) {
        for (ModuleReport& r : report.modules) {
            r.outcome = ModuleOutcome::Interrupted;
            r.reason = "interrupted while reading; not written";
        }
        return finish();
    }

    auto prepared = stages::Prepare(plan, report.modules, read.items, options.dryRun);
    if (!prepared) return prepared.error();
    std::vector<stages::Work>& work = *prepared;
    if (work.empty()) return finish();

    say("writing " + std::to_string(work.size()) + " modules");
    const stages::Written written = stages::Write(session, plan, report.modules, work, options);
    if (written.fatal) {
        report.fatal = written.fatal;
        return finish();
    }
    for (const stages::Work& w : work) report.writesSent += w.sent ? 1 : 0;
    if (stopped()) {
        stages::InterruptAfterWrite(report.modules, work);
        return finish();
    }

    // Wait out the reboots, then read again until each answers or the window closes.
    const auto waitStart = Clock::now();
    if (written.anyReboot) {
        say("waiting for the modules to restart");
        WaitUntil(waitStart + options.rebootWait, options.stopRequested);
        if (stopped()) {
            stages::InterruptAfterWrite(report.modules, work);
            return finish();
        }
    }
    const auto sent = std::count_if(work.begin(), work.end(), [](const stages::Work& w) { return w.sent; });
    say("verifying " + std::to_string(sent) + " modules");
    const stages::VerifyAnswers verify = stages::VerifyReads(session, report.modules, work, options);
    report.rebootWaitSeconds = Seconds(Clock::now() - waitStart);
    const bool stop = stopped();
    for (std::size_t i = 0; i < verify.sent.size(); ++i) {
        const stages::Work& w = *verify.sent[i];
        stages::JudgeVerify(report.modules[w.module], w, verify.items[i], verify.error, stop);
    }
    if (verify.error) report.fatal = *verify.error;
    return finish();
}

}  // namespace orb::fleet
