#include "cli/job.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "cli/progress.h"
#include "client/job_runner.h"

namespace orb::cli {

std::optional<orb::Error> RunJob(const Command& self, const NetSetup& setup, std::string name,
                                 const std::function<void(client::Session&)>& work, Progress* progress) {
    // Before the runner: its worker is joined before they go.
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<client::JobEnd> end;

    client::JobOptions options;
    options.portWait = kPortWait;
    client::JobRunner runner(setup.options, options);
    runner.SetAdapters(setup.adapters.empty() ? std::vector<net::Adapter>{setup.adapter} : setup.adapters);
    (void)runner.WhileIdle([&](client::Session& session) {
        if (setup.capture) session.SetTap(setup.capture->AsTap());
        if (!setup.targetsByAdapter.empty()) session.SetTargets(setup.targetsByAdapter);
        return true;
    });
    const StopReach reach(runner);

    client::Job job;
    job.name = std::move(name);
    job.work = [&work](client::JobContext& context) { work(context.session()); };
    job.progress = [&](const std::string& line) {
        const std::string text = MessageLine(self, line);
        if (progress != nullptr)
            progress->Emit(stderr, text);
        else
            std::fputs(text.c_str(), stderr);
    };
    job.ended = [&](const client::JobEnd& e) {
        std::lock_guard lock(mutex);
        end = e;
        cv.notify_all();
    };
    // The runner is this call's own: nothing else holds it.
    if (auto id = runner.Submit(std::move(job)); !id) return id.error();
    std::unique_lock lock(mutex);
    // Woken now and then: a sanitizer that holds a signal for this thread
    // until its wait returns would keep Ctrl-C from the runner otherwise.
    while (!cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return end.has_value(); })) {
    }
    if (end->ran) return std::nullopt;
    return end->error ? end->error : orb::MakeError(orb::ErrorKind::Stopped);
}

}  // namespace orb::cli
