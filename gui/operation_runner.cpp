#include "gui/operation_runner.h"

#include <QMetaObject>
#include <QThread>

#include "gui/trace.h"

namespace orb::gui {

using proto::ConfigFrame;

OperationRunner::OperationRunner(const net::EngineConfig& engineConfig, QObject* parent)
    : QObject(parent),
      m_engine(std::make_unique<net::TransactionEngine>(host(), engineConfig)),
      m_rows([this] { queue([this] { deliverRows(); }); }) {
    m_engine->RequestFrame().clear();
    m_engine->SetTraceHook([](const std::string& line) { trace(line); });
}

OperationRunner::~OperationRunner() {
    // The worker reaches this object through the host callbacks: it must be gone first.
    m_engine->StopAndJoin();
    m_engine->CloseSocket();
}

void OperationRunner::queue(std::function<void()> deliver) {
    // Queued calls to one object run in the order they were made.
    QMetaObject::invokeMethod(this, std::move(deliver), Qt::QueuedConnection);
}

void OperationRunner::ReportStatus(std::string message) {
    const QString text = QString::fromStdString(message);
    if (QThread::currentThread() == thread())
        emit statusReported(text);
    else
        queue([this, text] { emit statusReported(text); });
}

void OperationRunner::TransactionEnded(const net::TransactionEnd& end) {
    queue([this, end] {
        deliverRows();  // rows of the last batch come before the end
        m_running = false;
        emit finished(end);
    });
}

void OperationRunner::deliverRows() {
    std::vector<proto::SearchRow> rows = m_rows.Take();
    if (!rows.empty()) emit rowsFound(rows);
}

bool OperationRunner::openSocket() { return !m_running && m_engine->OpenSocket() == 0; }

bool OperationRunner::start(const ConfigFrame& request, net::ReplyHandler handler) {
    if (m_running) return false;
    m_engine->RequestFrame() = request;
    if (!m_engine->Start(std::move(handler))) {
        m_engine->RequestFrame().clear();
        m_engine->CloseSocket();
        return false;
    }
    m_running = true;
    return true;
}

bool OperationRunner::startSearch(proto::Generation pass) {
    if (pass == proto::Generation::Current) m_rows.Reset();
    return start(proto::BuildSearchRequest(pass),
                 [this, pass](const ConfigFrame& reply) { return client::JudgeSearchAnswer(pass, m_rows, reply); });
}

bool OperationRunner::startRead(proto::Generation generation, const proto::Mac& module) {
    const ConfigFrame request = proto::BuildReadRequest(generation, module);
    return start(request, [this, request, generation](const ConfigFrame& reply) {
        client::ReadStep step = client::JudgeRead(request, generation, reply);
        if (step.error) queue([this] { emit readFailed(); });
        if (step.config) {
            config::ModuleConfig config;
            config.value = *step.config;
            queue([this, config] { emit configRead(config); });
        }
        return step.result;
    });
}

bool OperationRunner::startWrite(const ConfigFrame& request) {
    const proto::Mac hostMac = m_engine->HostMac();
    return start(request, [this, request, hostMac](const ConfigFrame& reply) {
        const client::WriteStep step = client::JudgeWrite(request, hostMac, reply);
        if (step.error) queue([this] { emit writeFailed(); });
        if (step.result == net::kHandled) queue([this, code = step.ack] { emit writeAcknowledged(code); });
        return step.result;
    });
}

bool OperationRunner::startReset(const proto::Mac& module) {
    const ConfigFrame request = proto::BuildResetRequest(module);
    return start(request, [this, request](const ConfigFrame& reply) {
        const client::ResetStep step = client::JudgeReset(request, reply);
        if (step.acknowledged) queue([this] { emit resetAcknowledged(); });
        return step.result;
    });
}

}  // namespace orb::gui
