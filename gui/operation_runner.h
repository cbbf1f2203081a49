// The one place where the operations library meets the UI thread. Every job
// of the window runs on the client's one job runner (one worker, which owns
// the modules' port): the window's own operations (search, read, write,
// reset) through its asynchronous session, and any other job (the apply
// dialog's runs, the empty-search diagnosis) through run(). Whatever a job
// reports is delivered on the UI thread, once, in the order the worker
// produced it. A window operation is running from its start until
// `finished` has been delivered, so nothing that belongs to one operation
// can reach the window after the next began.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/async_session.h"
#include "client/job_runner.h"
#include "net/link.h"
#include "protocol/frame.h"
#include "protocol/module_config.h"

namespace orb::gui {

class OperationRunner : public QObject {
    Q_OBJECT
public:
    explicit OperationRunner(const net::LinkOptions& options, QObject* parent = nullptr);
    ~OperationRunner() override;  // stops and joins a running worker first

    client::AsyncSession& engine() { return *m_session; }
    const net::LinkOptions& linkOptions() const { return m_session->runner().linkOptions(); }
    // A window operation (search, read, write, reset) runs; other jobs are
    // their owners' to track.
    bool running() const { return m_running; }

    // Runs `job` on the worker. Its progress lines and its end (job.progress,
    // job.ended) are called on the UI thread, in order, the end once; none
    // once `receiver` is gone. The id, or why it was refused.
    orb::Result<client::JobId> run(client::Job job, QObject* receiver);
    // The job ends at its next step; stop() also waits for that (its end is
    // still delivered, later, on the UI thread).
    void requestStop(client::JobId id) { m_session->runner().RequestStop(id); }
    void stop(client::JobId id) { m_session->runner().Stop(id); }

    // Opens the socket for the next operation; false after `statusReported`
    // said why.
    bool openSocket();
    // Each starts with the socket open; false when the worker did not start
    // (the socket is closed again).
    bool startSearch();  // both passes; forgets the rows listed before
    bool startRead(proto::Generation generation, const proto::Mac& module);
    bool startWrite(const proto::ModuleConfig& config, std::uint8_t command, const proto::Mac& module);
    bool startReset(const proto::Mac& module);

signals:
    void statusReported(const QString& message);  // socket failures, English only
    void rowsFound(const std::vector<proto::SearchRow>& rows);
    void legacyPassStarted();  // the search's second pass is on its way
    void configRead(const proto::ModuleConfig& config);
    void readFailed();
    void writeAcknowledged(std::uint8_t code);  // the acknowledgement's own code
    void writeFailed();
    void resetAcknowledged();
    void finished(const client::OperationEnd& end);

private:
    client::AsyncEvents events();
    bool started(bool ok);
    // From the worker: `deliver` runs on the UI thread after everything
    // queued before it.
    void queue(std::function<void()> deliver);
    void deliverRows();
    void deliverFailure(const orb::Error& error);

    std::unique_ptr<client::AsyncSession> m_session;
    client::Operation m_operation = client::Operation::Search;  // the one running; worker reads it only while it runs
    bool m_running = false;
};

}  // namespace orb::gui
