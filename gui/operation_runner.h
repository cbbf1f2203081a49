// The only place where the operations library meets the UI thread. It starts
// one operation at a time on the window's transaction engine; the judges run
// on the engine's worker and every result is delivered once, on the UI
// thread, in the order the worker produced it, as a signal. An operation is
// running from its start until `finished` has been delivered, so nothing
// that belongs to one operation can reach the window after the next began.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/judges.h"
#include "config/module_config.h"
#include "net/transaction.h"
#include "protocol/frame.h"

namespace orb::gui {

class OperationRunner : public QObject, private net::TransactionHost {
    Q_OBJECT
public:
    explicit OperationRunner(const net::EngineConfig& engineConfig, QObject* parent = nullptr);
    ~OperationRunner() override;  // stops and joins a running worker first

    net::TransactionEngine& engine() { return *m_engine; }
    bool running() const { return m_running; }

    // Opens the socket for the next operation; false after `statusReported`
    // said why.
    bool openSocket();
    // Each starts with the socket open; false when the worker did not start
    // (the socket is closed again).
    bool startSearch(proto::Generation pass);  // the first pass forgets the rows listed before
    bool startRead(proto::Generation generation, const proto::Mac& module);
    bool startWrite(const proto::ConfigFrame& request);
    bool startReset(const proto::Mac& module);

signals:
    void statusReported(const QString& message);  // socket failures, English only
    void rowsFound(const std::vector<proto::SearchRow>& rows);
    void configRead(const config::ModuleConfig& config);
    void readFailed();
    void writeAcknowledged(std::uint8_t code);  // the acknowledgement's own code
    void writeFailed();
    void resetAcknowledged();
    void finished(const net::TransactionEnd& end);

private:
    // The engine's callbacks, on the UI thread or the worker.
    void ReportStatus(std::string message) override;
    void TransactionEnded(const net::TransactionEnd& end) override;
    net::TransactionHost& host() { return *this; }

    bool start(const proto::ConfigFrame& request, net::ReplyHandler handler);
    // From the worker: `deliver` runs on the UI thread after everything
    // queued before it.
    void queue(std::function<void()> deliver);
    void deliverRows();

    std::unique_ptr<net::TransactionEngine> m_engine;
    client::SearchRows m_rows;
    bool m_running = false;
};

}  // namespace orb::gui
