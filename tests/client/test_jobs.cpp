// The one job face: a second job while one runs waits in line or is refused
// (the refusal naming the holder), a stop ends a job between its steps or
// before it ran, every accepted job ends exactly once, and the modules' port
// held by another socket is waited for within the bound (and said so), then
// either taken when freed or given up with the bind error.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "client/job_runner.h"
#include "client_fixture.h"
#include "net/udp_socket.h"
#include "support/socket_errors.h"

namespace orb::test {
namespace {

using namespace std::chrono_literals;
using client::Job;
using client::JobEnd;
using client::JobId;
using client::WhenBusy;

// What the runner's jobs told, from the worker; the test thread waits on it.
class Log {
public:
    void Note(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        cv_.notify_all();
    }
    void End(const JobEnd& end) {
        std::lock_guard lock(mutex_);
        lines_.push_back("end " + end.name);
        ends_.push_back(end);
        cv_.notify_all();
    }
    bool WaitFor(const std::string& line, std::chrono::milliseconds deadline = 10s) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, deadline,
                            [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
    }
    bool WaitEnds(std::size_t n, std::chrono::milliseconds deadline = 10s) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, deadline, [&] { return ends_.size() >= n; });
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<JobEnd> Ends() const {
        std::lock_guard lock(mutex_);
        return ends_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    std::vector<JobEnd> ends_;
};

// A gate a job waits at until the test opens it (or the job is stopped).
class Gate {
public:
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void Pass(const client::JobContext& context) {
        std::unique_lock lock(mutex_);
        while (!open_ && !context.Stopped()) cv_.wait_for(lock, 5ms);
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

class JobTest : public ::testing::Test {
protected:
    void SetUp() override {
        modules_ = sim::MakeModules(7, 2, 0);
        server_ = StartLoopbackSim(modules_, {});
        ASSERT_NE(server_, nullptr);
    }
    void MakeRunner(std::uint16_t localPort = 0, std::chrono::milliseconds portWait = 0ms, int timeoutMs = 100) {
        net::LinkOptions link = LoopbackOptions(server_->Port(), timeoutMs);
        link.localPort = localPort;
        client::JobOptions options;
        options.portWait = portWait;
        options.portRetry = 10ms;
        runner_ = std::make_unique<client::JobRunner>(link, options);
        runner_->SetAdapters({LoopbackAdapter()});
    }
    // A job that logs its steps: reads of the first module, one per step,
    // every step after the first behind `gate` (when given); it stops
    // between steps when asked.
    Job Steps(std::string name, int steps, Gate* gate = nullptr, WhenBusy whenBusy = WhenBusy::Refuse) {
        Job job;
        job.name = name;
        job.whenBusy = whenBusy;
        job.work = [this, name, steps, gate](client::JobContext& context) {
            for (int i = 0; i < steps && !context.Stopped(); ++i) {
                if (gate && i > 0) {
                    gate->Pass(context);
                    if (context.Stopped()) break;
                }
                const auto read = context.session().Read(proto::Generation::Current, modules_[0].mac);
                context.Progress(name + (read ? " read " : " failed ") + std::to_string(i));
            }
        };
        job.progress = [this](const std::string& line) { log_.Note(line); };
        job.ended = [this](const JobEnd& end) { log_.End(end); };
        return job;
    }

    std::vector<sim::SimModule> modules_;
    std::unique_ptr<sim::SimServer> server_;
    Log log_;
    std::unique_ptr<client::JobRunner> runner_;
};

// ---- a second job while one runs; stops; one end per job -----------------------

enum class Then { SecondWaits, SecondRefused, StopFirst, StopSecondInLine, StopAll };

struct Case {
    const char* name;
    Then then;
    WhenBusy second;
    bool secondAccepted;
    std::vector<std::string> lines;  // everything logged, in order
    std::vector<bool> stopped;       // of each end, in order
    std::vector<bool> ran;
};

class SecondJob : public JobTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SecondJob, WaitsOrIsRefusedAndEveryJobEndsOnce) {
    const Case& c = GetParam();
    MakeRunner();
    Gate gate;  // holds the first job before its second step
    auto firstId = runner_->Submit(Steps("first", 2, &gate));
    ASSERT_TRUE(firstId.ok());
    ASSERT_TRUE(log_.WaitFor("first read 0"));
    EXPECT_TRUE(runner_->Busy());

    auto secondId = runner_->Submit(Steps("second", 1, nullptr, c.second));
    EXPECT_EQ(secondId.ok(), c.secondAccepted);
    if (!secondId.ok()) {
        EXPECT_EQ(secondId.error().kind, ErrorKind::Busy);
        EXPECT_EQ(secondId.error().message, "the modules' port is held by first");
    }
    switch (c.then) {
        case Then::SecondWaits:
        case Then::SecondRefused: break;
        case Then::StopFirst: runner_->Stop(*firstId); break;
        case Then::StopSecondInLine: runner_->RequestStop(*secondId); break;  // it waits behind the gate
        case Then::StopAll: runner_->StopAll(); break;
    }
    gate.Open();
    ASSERT_TRUE(log_.WaitEnds(c.stopped.size()));
    runner_.reset();  // joins: anything late would be logged now

    EXPECT_EQ(log_.Lines(), c.lines);
    const std::vector<JobEnd> ends = log_.Ends();
    ASSERT_EQ(ends.size(), c.stopped.size());
    for (std::size_t i = 0; i < ends.size(); ++i) {
        EXPECT_EQ(ends[i].stopped, c.stopped[i]) << i;
        EXPECT_EQ(ends[i].ran, c.ran[i]) << i;
    }
    EXPECT_EQ(ends[0].id, *firstId);
}

INSTANTIATE_TEST_SUITE_P(Jobs, SecondJob,
                         ::testing::Values(Case{"Waits",
                                                Then::SecondWaits,
                                                WhenBusy::Wait,
                                                true,
                                                {"first read 0", "first read 1", "end first", "second read 0",
                                                 "end second"},
                                                {false, false},
                                                {true, true}},
                                           Case{"Refused",
                                                Then::SecondRefused,
                                                WhenBusy::Refuse,
                                                false,
                                                {"first read 0", "first read 1", "end first"},
                                                {false},
                                                {true}},
                                           // The first ends at its next step; the one in line then runs as usual.
                                           Case{"StopFirst",
                                                Then::StopFirst,
                                                WhenBusy::Wait,
                                                true,
                                                {"first read 0", "end first", "second read 0", "end second"},
                                                {true, false},
                                                {true, true}},
                                           // Stopped in line: it never runs, and still ends once.
                                           Case{"StopSecondInLine",
                                                Then::StopSecondInLine,
                                                WhenBusy::Wait,
                                                true,
                                                {"first read 0", "first read 1", "end first", "end second"},
                                                {false, true},
                                                {true, false}},
                                           Case{"StopAll",
                                                Then::StopAll,
                                                WhenBusy::Wait,
                                                true,
                                                {"first read 0", "end first", "end second"},
                                                {true, true},
                                                {true, false}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobTest, AStopCutsTheExchangeAJobIsInAndTheNextJobRunsAsUsual) {
    MakeRunner(0, 0ms, 5000);  // a read of an absent module would wait 20 s
    Job job = Steps("absent", 1);
    job.work = [this](client::JobContext& context) {
        context.Progress("asking");
        const auto read = context.session().Read(proto::Generation::Current, {0x02, 9, 9, 9, 9, 9});
        context.Progress(!read && read.error().kind == ErrorKind::Stopped ? "stopped" : "not stopped");
    };
    auto id = runner_->Submit(job);
    ASSERT_TRUE(id.ok());
    ASSERT_TRUE(log_.WaitFor("asking"));
    runner_->Stop(*id);
    ASSERT_TRUE(runner_->Submit(Steps("next", 1)).ok());
    ASSERT_TRUE(log_.WaitEnds(2));
    EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"asking", "stopped", "end absent", "next read 0", "end next"}));
}

// ---- the port held by another socket ------------------------------------------

// InterruptWhileWaiting: the command line's Ctrl-C (JobRunner::Interrupt,
// from a signal handler) ends the wait and every later job.
enum class Holder { FreedInTime, KeptPastTheBound, StopWhileWaiting, InterruptWhileWaiting };

class PortHeld : public JobTest, public ::testing::WithParamInterface<Holder> {};

TEST_P(PortHeld, IsWaitedForWithinTheBoundAndSaidSo) {
    // Another socket on the port the runner binds (found free by the system).
    net::LinkOptions other = LoopbackOptions(server_->Port());
    net::OpenedLink holder = net::OpenLink(LoopbackAdapter(), other);
    ASSERT_TRUE(holder.ok());
    const std::uint16_t port = net::detail::LocalPort(holder.link.socket.get());
    MakeRunner(port, GetParam() == Holder::KeptPastTheBound ? 300ms : 20s);

    auto id = runner_->Submit(Steps("search", 1));
    ASSERT_TRUE(id.ok());
    const std::string waiting =
        "waiting for the modules' port (UDP " + std::to_string(port) + "), held by another program";
    ASSERT_TRUE(log_.WaitFor(waiting));
    if (GetParam() == Holder::FreedInTime) holder.link = {};
    if (GetParam() == Holder::StopWhileWaiting) runner_->Stop(*id);
    if (GetParam() == Holder::InterruptWhileWaiting) {
        runner_->Interrupt();
        ASSERT_TRUE(log_.WaitEnds(1));
        holder.link = {};  // free now: still the next job is not run
        ASSERT_TRUE(runner_->Submit(Steps("after", 1)).ok());
    }
    ASSERT_TRUE(log_.WaitEnds(GetParam() == Holder::InterruptWhileWaiting ? 2 : 1));
    runner_.reset();
    holder.link = {};

    const JobEnd end = log_.Ends().at(0);
    switch (GetParam()) {
        case Holder::FreedInTime:
            EXPECT_EQ(log_.Lines(), (std::vector<std::string>{waiting, "search read 0", "end search"}));
            EXPECT_TRUE(end.ran);
            EXPECT_FALSE(end.error);
            break;
        case Holder::KeptPastTheBound:
            EXPECT_EQ(log_.Lines(), (std::vector<std::string>{waiting, "end search"}));
            EXPECT_FALSE(end.ran);
            ASSERT_TRUE(end.error);
            EXPECT_EQ(end.error->message, "bind error : " + std::to_string(test_support::kErrAddrInUse));
            break;
        case Holder::StopWhileWaiting:
            EXPECT_FALSE(end.ran);
            EXPECT_TRUE(end.stopped);
            ASSERT_TRUE(end.error);
            EXPECT_EQ(end.error->kind, ErrorKind::Stopped);
            EXPECT_TRUE(end.error->unsent);
            break;
        case Holder::InterruptWhileWaiting:
            EXPECT_EQ(log_.Lines(), (std::vector<std::string>{waiting, "end search", "end after"}));
            for (const JobEnd& e : log_.Ends()) {
                EXPECT_FALSE(e.ran) << e.name;
                EXPECT_TRUE(e.stopped) << e.name;
                ASSERT_TRUE(e.error) << e.name;
                EXPECT_EQ(e.error->kind, ErrorKind::Stopped) << e.name;
                EXPECT_TRUE(e.error->unsent) << e.name;
            }
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, PortHeld,
                         ::testing::Values(Holder::FreedInTime, Holder::KeptPastTheBound, Holder::StopWhileWaiting,
                                           Holder::InterruptWhileWaiting),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Holder::FreedInTime: return "FreedInTime";
                                 case Holder::KeptPastTheBound: return "KeptPastTheBound";
                                 case Holder::StopWhileWaiting: return "StopWhileWaiting";
                                 case Holder::InterruptWhileWaiting: return "InterruptWhileWaiting";
                             }
                             return "";
                         });

TEST_F(JobTest, WithoutABoundAHeldPortIsTheJobsOwnBindError) {
    net::OpenedLink holder = net::OpenLink(LoopbackAdapter(), LoopbackOptions(server_->Port()));
    ASSERT_TRUE(holder.ok());
    MakeRunner(net::detail::LocalPort(holder.link.socket.get()));  // the window's runner: no bound
    ASSERT_TRUE(runner_->Submit(Steps("read", 1)).ok());
    ASSERT_TRUE(log_.WaitEnds(1));
    holder.link = {};
    // Nothing said about waiting: the read itself could not bind, as always.
    EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"read failed 0", "end read"}));
    EXPECT_TRUE(log_.Ends().at(0).ran);
}

}  // namespace
}  // namespace orb::test
