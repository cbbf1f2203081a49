/*
 * One thread per watch runs the rounds in turn: it submits a job to the shared runner, waits for
 * it to end, folds what it found into a state that only this thread changes, and publishes a copy
 * for readers. The job runs on the runner's worker and hands its result over through a block
 * shared by pointer. mutex_ guards stop_, job_ and the snapshot pointer, and is not held while a
 * round runs. A stop is final: a later Start does nothing.
 */
#include "server/watch.h"

#include <algorithm>

#include "config/text_codec.h"
#include "doctor/report_json.h"
#include "fleet/apply_stages.h"
#include "protocol/mac.h"

namespace orb::server {

WatchSnapshot::WatchSnapshot() {
    for (const char* kind : kWatchErrorKinds) errors[kind] = 0;
}

// Answers are matched to known modules by MAC, and state.modules only grows, so a module keeps its
// position and one that falls silent stays listed with its last row and lastSeen.
void MergeRound(WatchSnapshot& state, const WatchRound& round, double now, const std::vector<net::Adapter>& adapters) {
    ++state.rounds;
    if (!round.ran) {
        ++state.errors["port"];
        return;
    }
    state.searchSeconds = round.searchSeconds;
    if (round.searchFailed) ++state.errors["search"];
    state.errors["read"] += round.readErrors;
    state.errors["plan"] += round.planErrors;

    std::map<proto::Mac, std::size_t> index;
    for (std::size_t i = 0; i < state.modules.size(); ++i)
        index.emplace(proto::MacFromRowText(state.modules[i].row.mac), i);
    std::vector<bool> heard(state.modules.size(), false);
    std::size_t distinct = 0;
    for (const proto::SearchRow& row : round.rows) {
        // The size passed is the position a new module is about to take: with two known, a new MAC
        // maps to 2 and the push_back below makes modules[2] exist. heard grows in step, as the
        // same index is used on both.
        const auto [it, added] = index.emplace(proto::MacFromRowText(row.mac), state.modules.size());
        if (added) {
            state.modules.push_back({});
            heard.push_back(false);
        }
        if (heard[it->second]) continue;  // heard on another adapter too: the first answer counts
        heard[it->second] = true;
        ++distinct;
        WatchedModule& m = state.modules[it->second];
        m.row = row;
        m.lastSeen = now;
    }
    state.searchModules = distinct;
    std::vector<proto::SearchRow> upRows;
    std::vector<std::size_t> upIndex;
    for (std::size_t i = 0; i < state.modules.size(); ++i) {
        WatchedModule& m = state.modules[i];
        // A failed search has not heard everyone: nobody is called down for it.
        m.up = heard[i] || (round.searchFailed && m.up);
        // Overwritten each round, so a module not read this time loses its old drift. An empty
        // list is not the same as none: it means the module was read and no change was found.
        const auto drift = round.drift.find(proto::MacFromRowText(m.row.mac));
        m.drift = drift == round.drift.end() ? std::nullopt : std::optional(drift->second);
        m.duplicateIp = false;
        if (m.up) {
            upRows.push_back(m.row);
            upIndex.push_back(i);
        }
    }
    // Only modules that are up are compared, so the marks are mapped back through upIndex: with
    // modules 0 and 2 up and 1 down, marks[1] belongs to modules[2].
    const auto marks = doctor::ModuleMarks(adapters, upRows);
    for (std::size_t j = 0; j < marks.size(); ++j)
        state.modules[upIndex[j]].duplicateIp =
            std::any_of(marks[j].begin(), marks[j].end(),
                        [](const doctor::ModuleMark& mark) { return mark.kind == "duplicate-ip"; });
}

Watch::Watch(client::JobRunner& runner, WatchOptions options, std::function<void(const WatchSnapshot&)> seen)
    : runner_(runner), options_(std::move(options)), seen_(std::move(seen)) {
    // Set before any round, so that Snapshot never returns null and Loop can copy its starting
    // state from it.
    auto first = std::make_shared<WatchSnapshot>();
    first->planned = options_.plan.has_value();
    snapshot_ = std::move(first);
}

Watch::~Watch() { Stop(); }

void Watch::Start() {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable() && !stop_) thread_ = std::thread([this] { Loop(); });
}

void Watch::Stop() {
    std::optional<client::JobId> job;
    {
        // Loop tests stop_ and stores job_ under this same lock, so either the job is seen here or
        // the loop sees stop_ and submits nothing. The lock is released before the join, since
        // Loop needs it to finish.
        std::lock_guard lock(mutex_);
        stop_ = true;
        job = job_;
    }
    wake_.notify_all();
    if (job) runner_.RequestStop(*job);
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<const WatchSnapshot> Watch::Snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

WatchRound Watch::RunRound(client::JobContext& context) const {
    WatchRound round;
    round.ran = true;
    const auto start = std::chrono::steady_clock::now();
    client::SearchResult found = context.session().Search();
    round.searchSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    round.searchFailed = found.error.has_value();
    round.rows = std::move(found.rows);
    if (!options_.plan || round.searchFailed || context.Stopped()) return round;

    // The plan's dry run against the modules it names that answered: read,
    // then what a write would change. Nothing is written: only the read and
    // prepare stages run, and prepare is told it is a dry run.
    const fleet::Plan& plan = *options_.plan;
    // Points into round.rows, which must not change until the rows are copied below. The first
    // answer per MAC wins, as in MergeRound.
    std::map<proto::Mac, const proto::SearchRow*> heard;
    std::vector<proto::Mac> order;
    for (const proto::SearchRow& row : round.rows) {
        const proto::Mac mac = proto::MacFromRowText(row.mac);
        if (heard.emplace(mac, &row).second) order.push_back(mac);
    }
    std::vector<fleet::ModuleReport> modules;
    std::vector<proto::SearchRow> rows;
    for (const proto::Mac& mac : plan.selectAll ? order : plan.selected) {
        const auto it = heard.find(mac);
        if (it == heard.end()) continue;  // down: the search's part to tell
        fleet::ModuleReport r;
        r.mac = mac;
        r.generation = it->second->generation();
        r.name = config::DecodeModuleText(it->second->name);
        r.adapter = it->second->adapter;
        modules.push_back(std::move(r));
        rows.push_back(*it->second);
    }
    if (modules.empty()) return round;
    fleet::ApplyOptions options;
    options.dryRun = true;
    options.stopRequested = [&context] { return context.Stopped(); };
    const fleet::stages::ReadAnswers read = fleet::stages::Read(context.session(), modules, rows, options);
    if (read.fatal || context.Stopped()) {
        round.readErrors += modules.size();
        return round;
    }
    // A refusal of the would-be writes says nothing of drift: each module's
    // changes are filled in either way.
    (void)fleet::stages::Prepare(plan, modules, read.items, /*dryRun=*/true);
    for (std::size_t i = 0; i < modules.size(); ++i) {
        // Tested before the outcome, so a module that gave no configuration counts once, as a read
        // error, and not as a plan error too.
        if (!read.items[i].config) {
            ++round.readErrors;
            continue;
        }
        if (modules[i].outcome == fleet::ModuleOutcome::Failed) {
            ++round.planErrors;
            continue;
        }
        std::vector<std::string>& fields = round.drift[modules[i].mac];
        for (const config::Change& c : modules[i].changes) fields.push_back(c.field);
    }
    return round;
}

void Watch::Loop() {
    WatchSnapshot state = *Snapshot();
    while (true) {
        struct Pending {
            std::mutex mutex;
            std::condition_variable ended;
            bool done = false;
            WatchRound round;
        };
        // Shared with both callbacks, so it still exists if the ended callback is releasing the
        // mutex while the loop moves on.
        auto pending = std::make_shared<Pending>();
        client::Job job;
        job.name = "watch";
        job.whenBusy = client::WhenBusy::Wait;
        job.work = [this, pending](client::JobContext& context) {
            WatchRound round = RunRound(context);
            std::lock_guard lock(pending->mutex);
            pending->round = std::move(round);
        };
        // done is set here and not in work, so a job that ends without having run still releases
        // the loop, with ran left false.
        job.ended = [pending](const client::JobEnd&) {
            std::lock_guard lock(pending->mutex);
            pending->done = true;
            pending->ended.notify_all();
        };
        {
            // Held over Submit, so that a Stop sees the job to stop.
            std::lock_guard lock(mutex_);
            if (stop_) break;
            auto id = runner_.Submit(std::move(job));
            if (id)
                job_ = *id;
            else
                pending->done = true;  // refused: counted as a round that never ran
        }
        WatchRound round;
        {
            std::unique_lock lock(pending->mutex);
            // There is no timeout: a Stop gets through this wait only by the job ending, which is
            // why it asks the runner to stop it.
            pending->ended.wait(lock, [&] { return pending->done; });
            round = std::move(pending->round);
        }
        {
            std::lock_guard lock(mutex_);
            job_.reset();
            if (stop_) break;  // a round cut short says nothing
        }
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        MergeRound(state, round, now, runner_.Adapters());
        auto published = std::make_shared<const WatchSnapshot>(state);
        {
            std::lock_guard lock(mutex_);
            snapshot_ = published;
        }
        // Called without mutex_, so it may call Snapshot. It must not call Stop, which would join
        // the thread it runs on.
        if (seen_) seen_(*published);
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, options_.interval, [this] { return stop_; })) break;
    }
}

}  // namespace orb::server
