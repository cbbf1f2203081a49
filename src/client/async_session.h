// The window's operations as jobs of the one JobRunner: search (both passes),
// read, write and reset, each reported through callbacks: each result once,
// search rows in batches, the end last. Other jobs (the apply dialog's runs,
// the doctor's checks) go to runner() directly and share its worker and its
// port. Plain C++: no Qt here.
//
// Threads. The owner calls every member function. The callbacks run on the
// worker, each in the order the operation produced it; `ended` is the last
// call of every operation that started, also of one cut short by Stop. The
// owner reaches the link only while no job runs or waits (Busy() false).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "client/job_runner.h"
#include "client/judges.h"
#include "client/session.h"
#include "net/adapters.h"
#include "net/link.h"
#include "protocol/module_config.h"

namespace orb::client {

enum class Operation { Search, Read, Write, Reset };

struct OperationEnd {
    Operation operation = Operation::Search;
    bool stopped = false;   // Stop cut it short
    bool complete = false;  // every step ran to its own end (a search: both passes, even one that failed to send)
};

struct AsyncEvents {
    // New search rows wait in TakeRows(); called when the first row of a
    // batch arrives, later ones ride along until the batch is taken.
    std::function<void()> rowsReady;
    // The search's second pass goes out (its link is open).
    std::function<void()> legacyPassStarted;
    std::function<void(const proto::ModuleConfig&)> configRead;
    // A write's acknowledgement code (0x81, 0x85, 0x86, 0x87), a reset's 0x83.
    std::function<void(std::uint8_t code)> acknowledged;
    // Why a read, write or reset gave no value (NoAnswer and Stopped too),
    // and each socket error of a search pass as it happens.
    std::function<void(const Error&)> failed;
    std::function<void(const OperationEnd&)> ended;
    std::function<void(const std::string&)> trace;  // debug lines (see Session::SetTrace)
};

class AsyncSession {
public:
    AsyncSession(net::LinkOptions options, AsyncEvents events, JobOptions jobs = {});
    ~AsyncSession();  // Stop
    AsyncSession(const AsyncSession&) = delete;
    AsyncSession& operator=(const AsyncSession&) = delete;

    // The adapter the next link is opened on. Any thread; a link already
    // open keeps its binding until it is closed.
    void SetAdapter(const net::Adapter& adapter);
    // Several: a search goes out on each at once (one wait for all); a read,
    // write or reset goes out on the first only.
    void SetAdapters(std::vector<net::Adapter> adapters);
    void ClearAdapter();
    std::string HostIp() const;  // of the first adapter; at most 15 characters, as requests carry it
    proto::Mac HostMac() const;  // of the first adapter

    bool Busy() const { return runner_.Busy(); }

    // Opens the link for the next operation on the caller's thread, so that
    // a socket that cannot be bound is known before anything starts ("socket
    // error : %d", "bind error : %d"). Refused (Busy) while busy.
    std::optional<Error> Open();
    // Refused (false) while busy: the worker owns the link then.
    bool Close();
    bool LinkOpen() const;
    std::uint16_t BoundPort() const;  // of the opened link; 0 without

    // Each takes the opened link (or opens one on the worker). False when
    // busy or called from a callback; nothing is reported then.
    bool StartSearch();  // both passes; the rows of an earlier search are forgotten
    bool StartRead(proto::Generation generation, const proto::Mac& module);
    bool StartWrite(const proto::ModuleConfig& config, std::uint8_t command, const proto::Mac& module);
    bool StartReset(const proto::Mac& module);

    // The running job (and any waiting) ends at once, its end reported as
    // stopped before this returns; later operations run as usual.
    void Stop();

    std::vector<proto::SearchRow> TakeRows() { return rows_.Take(); }
    void SetTap(net::Tap tap);  // only while !Busy()

    // The one runner every job of this front end goes through.
    JobRunner& runner() { return runner_; }

private:
    bool Start(Operation operation, std::function<OperationEnd(Session&)> body);
    OperationEnd RunSearch(Session& session);
    template <class T>
    OperationEnd Finish(Operation operation, const Result<T>& outcome, std::uint8_t code);

    AsyncEvents events_;
    SearchRows rows_;
    JobRunner runner_;  // last: its worker is joined before the rest goes
};

}  // namespace orb::client
