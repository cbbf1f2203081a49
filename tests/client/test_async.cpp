// The asynchronous face of the operations against the simulator on
// loopback: every operation reports each result once, in order, the end
// last; a stop cuts a search or a read short with nothing after its end; the
// destructor stops and joins; a busy session refuses the owner's calls.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client/async_session.h"
#include "client_fixture.h"
#include "support/socket_errors.h"

namespace orb::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using client::Operation;
using orb::ErrorKind;
using proto::Generation;

// Everything a session reports, in the order it arrived, from any thread.
class Recorder {
public:
    // Takes the address of a pointer, since the callbacks have to exist before the session they
    // are handed to. The pointer is followed at each TakeRows, by which time the fixture has
    // filled it in.
    explicit Recorder(client::AsyncSession** session) : session_(session) {}

    client::AsyncEvents Callbacks() {
        client::AsyncEvents e;
        e.rowsReady = [this] { TakeRows(); };
        e.legacyPassStarted = [this] { Note("legacy pass"); };
        // The event and the value are stored under two separate locks, so a thread woken by
        // "config" may still find configs_ without it. Read Configs() after the end has come.
        e.configRead = [this](const proto::ModuleConfig& c) {
            Note("config");
            std::lock_guard lock(mutex_);
            configs_.push_back(c);
        };
        e.acknowledged = [this](std::uint8_t code) { Note("ack " + std::to_string(code)); };
        e.failed = [this](const orb::Error& error) {
            Note("failed");
            std::lock_guard lock(mutex_);
            errors_.push_back(error);
        };
        // TakeRows stays outside the lock, as it locks mutex_ itself and a std::mutex cannot be
        // taken twice by one thread. The event and its OperationEnd then go in under one lock, so
        // whoever sees the count in ends_ also finds "end" in events_.
        e.ended = [this](const client::OperationEnd& end) {
            TakeRows();  // the last batch comes before the end, as a front end takes it
            std::lock_guard lock(mutex_);
            events_.push_back("end");
            ends_.push_back(end);
            cv_.notify_all();
        };
        // Trace lines are kept out of events_, so the exact event lists the tests compare do not
        // depend on them. Nothing is notified either: WaitFor cannot wait for a trace line.
        e.trace = [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            trace_.push_back(line);
        };
        return e;
    }

    // Counts the ends since the recorder was made, not since the call: to wait for a second
    // operation, ask for 2. False means the deadline passed first.
    bool WaitEnds(std::size_t n, std::chrono::milliseconds deadline = 10s) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, deadline, [&] { return ends_.size() >= n; });
    }
    // Waits until `what` has been reported (or the deadline passed).
    bool WaitFor(const std::string& what, std::chrono::milliseconds deadline = 10s) {
        const auto until = Clock::now() + deadline;
        std::unique_lock lock(mutex_);
        // The whole history is searched, so an event that came before the call satisfies it at
        // once. It cannot be used to wait for a second occurrence of the same event.
        return cv_.wait_until(lock, until, [&] {
            for (const std::string& e : events_)
                if (e == what) return true;
            return false;
        });
    }

    // This and the getters below return copies made under the lock, so a test can look through
    // them while the worker goes on reporting.
    std::vector<std::string> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<client::OperationEnd> Ends() const {
        std::lock_guard lock(mutex_);
        return ends_;
    }
    std::vector<orb::Error> Errors() const {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    std::vector<proto::SearchRow> Rows() const {
        std::lock_guard lock(mutex_);
        return rows_;
    }
    std::vector<proto::ModuleConfig> Configs() const {
        std::lock_guard lock(mutex_);
        return configs_;
    }
    std::vector<std::string> Trace() const {
        std::lock_guard lock(mutex_);
        return trace_;
    }

private:
    void Note(std::string what) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(what));
        cv_.notify_all();
    }
    void TakeRows() {
        // The session is asked before mutex_ is taken, so the recorder's lock is not held during a
        // call into the session.
        std::vector<proto::SearchRow> rows = (*session_)->TakeRows();
        // An empty batch leaves no event, so the extra call made at the end shows up only if rows
        // were still waiting.
        if (rows.empty()) return;
        std::lock_guard lock(mutex_);
        // One "rows" stands for one batch, whatever its size. Five modules may give anything from
        // one to five of them, which is why tests count rows_ and not these events.
        events_.push_back("rows");
        rows_.insert(rows_.end(), rows.begin(), rows.end());
        cv_.notify_all();
    }

    client::AsyncSession** session_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
    std::vector<client::OperationEnd> ends_;
    std::vector<orb::Error> errors_;
    std::vector<proto::SearchRow> rows_;
    std::vector<proto::ModuleConfig> configs_;
    std::vector<std::string> trace_;
};

class AsyncTest : public ::testing::Test {
protected:
    // Kept apart from MakeSession so that a test can choose the behaviour and the session's
    // time-out separately. It must come first, as MakeSession reads the server's port.
    void StartSim(sim::Behaviour behaviour = {}) {
        modules_ = sim::MakeModules(7, 3, 2);  // three current, then two legacy
        server_ = StartLoopbackSim(modules_, behaviour);
        ASSERT_NE(server_, nullptr);
    }
    // The port given replaces the simulator's, but server_->Port() is evaluated either way, so the
    // simulator has to be running even then.
    void MakeSession(int timeoutMs = 100, std::optional<std::uint16_t> port = std::nullopt) {
        session_ = std::make_unique<client::AsyncSession>(LoopbackOptions(port.value_or(server_->Port()), timeoutMs),
                                                          recorder_.Callbacks());
        // The callbacks go through this plain pointer because unique_ptr::reset empties session_
        // before it runs the destructor. An end reported while the destructor joins still has to
        // reach the session to take its last rows.
        raw_ = session_.get();
        session_->SetAdapter(LoopbackAdapter());
    }
    // Index 3 follows from StartSim's three current modules; change the counts there and this must
    // change too.
    const sim::SimModule& Legacy() const { return modules_[3]; }

    std::vector<sim::SimModule> modules_;
    std::unique_ptr<sim::SimServer> server_;
    client::AsyncSession* raw_ = nullptr;
    Recorder recorder_{&raw_};
    // Declared last so that it is destroyed first: the worker is joined while the recorder, raw_
    // and the server still exist.
    std::unique_ptr<client::AsyncSession> session_;
};

// ---- each result once, in order, the end last ----------------------------------

enum class Op { Search, ReadCurrent, ReadLegacy, ReadAbsent, WriteAll, Reset, SearchUnsendable };

// One operation and all it should report. An empty error means that no failure may be reported at
// all.
struct OpCase {
    const char* name;
    Op op;
    Operation operation;
    // What is reported besides rows and the end, in order.
    std::vector<std::string> events;
    // A search finds 5, the three current and two legacy modules; the other operations list none.
    std::size_t rows;
    std::optional<ErrorKind> error;  // of the failures reported
    std::string message;             // of the first failure
};

class Results : public AsyncTest, public ::testing::WithParamInterface<OpCase> {};

TEST_P(Results, ComeOnceInOrderWithTheEndLast) {
    const OpCase& c = GetParam();
    StartSim();
    // Port 0 is no destination: every send fails.
    MakeSession(100, c.op == Op::SearchUnsendable ? std::optional<std::uint16_t>(0) : std::nullopt);
    // ReadAbsent depends on no simulated module having this MAC.
    const proto::Mac absent{0x02, 9, 9, 9, 9, 9};
    bool started = false;
    switch (c.op) {
        case Op::Search:
        case Op::SearchUnsendable: started = session_->StartSearch(); break;
        case Op::ReadCurrent: started = session_->StartRead(Generation::Current, modules_[0].mac); break;
        case Op::ReadLegacy: started = session_->StartRead(Generation::Legacy, Legacy().mac); break;
        case Op::ReadAbsent: started = session_->StartRead(Generation::Current, absent); break;
        case Op::WriteAll: {
            // A copy is renamed, so modules_[1] keeps the old name and the check at the end can
            // only pass on what the simulator stored.
            proto::DeviceConfig block = modules_[1].config;
            block.setModuleName("Renamed");
            // The acknowledgement carries the command with 128 added: command 1 is expected back
            // as 129, and the reset below as 131.
            started = session_->StartWrite(block, 1, modules_[1].mac);
            break;
        }
        case Op::Reset: started = session_->StartReset(modules_[2].mac); break;
    }
    ASSERT_TRUE(started);
    ASSERT_TRUE(recorder_.WaitEnds(1));
    session_.reset();  // joins: whatever came late would be recorded now

    std::vector<std::string> events = recorder_.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "end");
    // Rows come in batches before the end; the rest in order, each once.
    std::vector<std::string> others;
    // How many batches the rows come in depends on timing, so "rows" is left out of the comparison
    // and the rows are checked by number and MAC instead.
    for (const std::string& e : events)
        if (e != "rows" && e != "end") others.push_back(e);
    EXPECT_EQ(others, c.events);
    EXPECT_EQ(std::count(events.begin(), events.end(), "end"), 1);

    const std::vector<proto::SearchRow> rows = recorder_.Rows();
    EXPECT_EQ(rows.size(), c.rows);
    std::set<std::string> macs;
    for (const proto::SearchRow& r : rows) macs.insert(r.mac);
    EXPECT_EQ(macs.size(), rows.size()) << "a module listed twice";

    const client::OperationEnd end = recorder_.Ends().at(0);
    EXPECT_EQ(end.operation, c.operation);
    EXPECT_FALSE(end.stopped);
    // Complete means that the operation ran its course, not that it succeeded: the read nobody
    // answers and the search that cannot send are expected to be complete too.
    EXPECT_TRUE(end.complete);
    const std::vector<orb::Error> errors = recorder_.Errors();
    if (c.error) {
        ASSERT_FALSE(errors.empty());
        // Every failure must be of the expected kind, since the unsendable search reports two, one
        // for each pass. The text is compared for the first only.
        for (const orb::Error& e : errors) EXPECT_EQ(e.kind, *c.error);
        EXPECT_EQ(errors[0].message, c.message);
    } else {
        EXPECT_TRUE(errors.empty());
    }
    if (c.op == Op::ReadCurrent || c.op == Op::ReadLegacy) {
        const sim::SimModule& m = c.op == Op::ReadCurrent ? modules_[0] : Legacy();
        const std::vector<proto::ModuleConfig> configs = recorder_.Configs();
        ASSERT_EQ(configs.size(), 1u);
        // Compares the raw bytes with the simulator's, so a difference in a field without a getter
        // would show as well.
        const auto bytes = configs[0].bytes();
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), m.configBytes());
    }
    if (c.op == Op::WriteAll) {
        // Asks the simulator itself, because an acknowledgement alone does not show that the new
        // block was stored.
        server_->WithSimulator([&](sim::Simulator& s) { EXPECT_EQ(s.modules()[1].name(), "Renamed"); });
    }
}

// The number comes from test_support and is not spelled out, as platforms number their socket
// errors differently.
const std::string kSendtoEinval = "sendto error : " + std::to_string(test_support::kErrInvalid);

INSTANTIATE_TEST_SUITE_P(
    Async, Results,
    ::testing::Values(
        OpCase{"Search", Op::Search, Operation::Search, {"legacy pass"}, 5, std::nullopt, ""},
        OpCase{"ReadCurrent", Op::ReadCurrent, Operation::Read, {"config"}, 0, std::nullopt, ""},
        OpCase{"ReadLegacy", Op::ReadLegacy, Operation::Read, {"config"}, 0, std::nullopt, ""},
        OpCase{"ReadAbsent", Op::ReadAbsent, Operation::Read, {"failed"}, 0, ErrorKind::NoAnswer, "no answer"},
        OpCase{"WriteAll", Op::WriteAll, Operation::Write, {"ack 129"}, 0, std::nullopt, ""},
        OpCase{"Reset", Op::Reset, Operation::Reset, {"ack 131"}, 0, std::nullopt, ""},
        // A pass that cannot send still leads to the other pass, and the
        // search still ends complete.
        OpCase{"SearchUnsendable",
               Op::SearchUnsendable,
               Operation::Search,
               {"failed", "legacy pass", "failed"},
               0,
               ErrorKind::Socket,
               kSendtoEinval}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- stop ------------------------------------------------------------------------

enum class Cut { Search, Read };

class Stops : public AsyncTest, public ::testing::WithParamInterface<Cut> {};

TEST_P(Stops, CutTheOperationShortWithNothingAfterItsEnd) {
    sim::Behaviour slow;
    // Answers come after 100 ms while the session listens for 5000 ms, so a search already has
    // rows long before its first pass could run out of time.
    slow.delayMs = 100;
    StartSim(slow);
    const int timeoutMs = 5000;
    MakeSession(timeoutMs);
    if (GetParam() == Cut::Search) {
        ASSERT_TRUE(session_->StartSearch());
        // With a row in hand the search is certainly under way, so the stop lands in the middle of
        // it and not before its first request.
        ASSERT_TRUE(recorder_.WaitFor("rows"));
    } else {
        ASSERT_TRUE(session_->StartRead(Generation::Current, {0x02, 9, 9, 9, 9, 9}));  // nobody answers
    }
    const auto start = Clock::now();
    // Stop returns only when the worker is done. The checks below rely on that and read Busy and
    // the events without waiting for an end.
    session_->Stop();
    // Well inside one receive time-out: the wait was cut, not run out.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(timeoutMs / 2));
    EXPECT_FALSE(session_->Busy());
    const std::vector<std::string> atStop = recorder_.Events();
    ASSERT_FALSE(atStop.empty());
    EXPECT_EQ(atStop.back(), "end");
    EXPECT_EQ(std::count(atStop.begin(), atStop.end(), "end"), 1);
    EXPECT_TRUE(recorder_.Ends().at(0).stopped);
    EXPECT_FALSE(recorder_.Ends().at(0).complete);
    // Holds with no errors as well: a cut operation may report nothing, but what it does report
    // must be of kind Stopped.
    for (const orb::Error& e : recorder_.Errors()) EXPECT_EQ(e.kind, ErrorKind::Stopped);
    // The stop fell in the first pass, so the second must not have been started on the way out.
    EXPECT_EQ(std::count(atStop.begin(), atStop.end(), "legacy pass"), 0);

    // The module's late answers reach nobody, and the session runs the next
    // operation as usual.
    ASSERT_TRUE(session_->StartRead(Generation::Current, modules_[0].mac));
    ASSERT_TRUE(recorder_.WaitEnds(2));
    const std::vector<std::string> after = recorder_.Events();
    // Looks only at what was added since the stop. If two events were there then, the comparison
    // starts at the third, and a late answer to the cut operation would turn up in front of
    // "config".
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<long>(atStop.size()), after.end()),
              (std::vector<std::string>{"config", "end"}));
}

INSTANTIATE_TEST_SUITE_P(Async, Stops, ::testing::Values(Cut::Search, Cut::Read),
                         [](const auto& info) { return info.param == Cut::Search ? "MidSearch" : "MidRead"; });

TEST_F(AsyncTest, TheDestructorStopsAndJoinsARunningWorker) {
    StartSim();
    MakeSession(5000);
    ASSERT_TRUE(session_->StartSearch());
    const auto start = Clock::now();
    session_.reset();  // must neither hang for the time-outs nor leave a thread behind
    // The limit is half of one 5000 ms time-out, so a destructor that let even a single wait run
    // out would fail here.
    EXPECT_LT(Clock::now() - start, 2500ms);
    const std::vector<std::string> events = recorder_.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "end");
    EXPECT_TRUE(recorder_.Ends().at(0).stopped);
}

// ---- the owner's calls while busy, and the link ------------------------------------

TEST_F(AsyncTest, WhileBusyStartsOpenAndCloseAreRefused) {
    StartSim();
    MakeSession(5000);
    // Open returns the error, if any, so false is success here and has_value() further down is the
    // refusal. Close and the Start calls work the other way round and return true when done.
    ASSERT_FALSE(session_->Open());
    // Nobody answers this MAC, and with a 5000 ms time-out the worker stays busy while the
    // refusals below are checked.
    ASSERT_TRUE(session_->StartRead(Generation::Current, {1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(session_->Busy());
    EXPECT_FALSE(session_->StartSearch());
    EXPECT_FALSE(session_->StartReset(modules_[0].mac));
    EXPECT_TRUE(session_->Open().has_value());
    EXPECT_FALSE(session_->Close());
    session_->Stop();
    EXPECT_FALSE(session_->LinkOpen());  // the worker closed the link it took
    // The refused starts must not have produced ends of their own; the read's is the only one.
    ASSERT_EQ(recorder_.Ends().size(), 1u);
    // The bind line of the one link, then "7" for the one transaction.
    EXPECT_EQ(recorder_.Trace(), (std::vector<std::string>{"ip:127.0.0.1\t\tmac: 02:11:22:33:44:55", "7"}));
}

TEST_F(AsyncTest, AStartFromTheEndCallbackIsRefused) {
    StartSim();
    // The callback needs the session, and the session needs the callback at construction, so the
    // pointer is filled in afterwards, before anything is started.
    client::AsyncSession* self = nullptr;
    std::mutex m;
    std::condition_variable cv;
    // -1 until the callback has run, then 1 if the start was accepted and 0 if it was refused.
    int result = -1;
    client::AsyncEvents events;
    events.ended = [&](const client::OperationEnd&) {
        std::lock_guard lock(m);
        result = self->StartReset(modules_[0].mac) ? 1 : 0;
        cv.notify_all();
    };
    // Declared after the mutex, the condition variable and the result, so it is destroyed before
    // them and its worker cannot touch them once they are gone.
    client::AsyncSession session(LoopbackOptions(server_->Port()), events);
    self = &session;
    session.SetAdapter(LoopbackAdapter());
    ASSERT_TRUE(session.StartRead(Generation::Current, modules_[0].mac));
    // As the last local this is released first, so the session's destructor does not join a worker
    // that is waiting for m.
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return result != -1; }));
    EXPECT_EQ(result, 0);
}

TEST_F(AsyncTest, OpenTwiceKeepsTheFirstLink) {
    StartSim();
    MakeSession();
    ASSERT_FALSE(session_->Open());
    const std::uint16_t port = session_->BoundPort();
    // LoopbackOptions asks for local port 0, so a number other than 0 here is the one the system
    // picked at the bind.
    EXPECT_NE(port, 0);
    ASSERT_FALSE(session_->Open());
    EXPECT_EQ(session_->BoundPort(), port);
    // One bind line after two calls shows that the second Open kept the socket and did not bind
    // again to the same port.
    EXPECT_EQ(recorder_.Trace(), std::vector<std::string>{"ip:127.0.0.1\t\tmac: 02:11:22:33:44:55"});
    EXPECT_TRUE(session_->Close());
    EXPECT_FALSE(session_->LinkOpen());
    EXPECT_EQ(session_->BoundPort(), 0);
}

struct OpenCase {
    const char* name;
    std::string hostIp;
    bool cleared;
};

class OpenErrors : public AsyncTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenErrors, SayWhyAndLeaveNothingOpen) {
    const OpenCase& c = GetParam();
    // Only the foreign address depends on how the platform binds, so the cleared adapter is tested
    // everywhere.
    if (!c.cleared && test_support::BindsForeignAddresses()) GTEST_SKIP() << "Wine accepts a bind to a foreign address";
    StartSim();
    MakeSession();
    net::Adapter a = LoopbackAdapter();
    a.ipv4 = c.hostIp;
    session_->SetAdapter(a);
    // Cleared after being set, so the case also shows that an adapter given earlier is not used
    // any more.
    if (c.cleared) session_->ClearAdapter();
    const std::optional<orb::Error> error = session_->Open();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, ErrorKind::Socket);
    EXPECT_EQ(error->message, "bind error : " + std::to_string(test_support::kErrAddrNotAvail));
    EXPECT_FALSE(session_->LinkOpen());
    EXPECT_TRUE(recorder_.Events().empty());  // the caller reports it, not a callback
}

// The foreign address is from a block reserved for documentation, so no test machine should have
// it as its own.
INSTANTIATE_TEST_SUITE_P(Async, OpenErrors,
                         ::testing::Values(OpenCase{"AddressNotOurs", "192.0.2.77", false},
                                           OpenCase{"ClearedAdapter", "127.0.0.1", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AsyncTest, TheAdapterIsKeptAsRequestsCarryIt) {
    StartSim();
    MakeSession();
    EXPECT_EQ(session_->HostIp(), "127.0.0.1");
    EXPECT_EQ(session_->HostMac(), kHostMac);
    session_->ClearAdapter();
    EXPECT_EQ(session_->HostIp(), "");
    EXPECT_EQ(session_->HostMac(), proto::Mac{});
}

TEST_F(AsyncTest, BackToBackOperationsReuseTheSession) {
    StartSim();
    MakeSession();
    for (std::size_t i = 1; i <= 3; ++i) {
        // Each search closes the link it was given, so every round has to open a new one.
        ASSERT_FALSE(session_->Open());
        ASSERT_TRUE(session_->StartSearch());
        ASSERT_TRUE(recorder_.WaitEnds(i));
        // Checked as soon as the end is reported, without a join, so the worker has to close the
        // link before it reports the end.
        EXPECT_FALSE(session_->LinkOpen());
    }
    EXPECT_EQ(recorder_.Rows().size(), 3u * 5u);  // each search lists every module afresh
}

}  // namespace
}  // namespace orb::test
