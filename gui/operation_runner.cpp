#include "gui/operation_runner.h"

#include <QMetaObject>

#include "gui/trace.h"

namespace orb::gui {

OperationRunner::OperationRunner(const net::LinkOptions& options, QObject* parent)
    : QObject(parent), m_session(std::make_unique<client::AsyncSession>(options, events())) {}

OperationRunner::~OperationRunner() {
    // The worker reaches this object through the callbacks: it must be gone first.
    m_session->Stop();
    m_session->Close();
}

client::AsyncEvents OperationRunner::events() {
    client::AsyncEvents e;
    e.rowsReady = [this] { queue([this] { deliverRows(); }); };
    e.legacyPassStarted = [this] { queue([this] { emit legacyPassStarted(); }); };
    e.configRead = [this](const proto::ModuleConfig& config) { queue([this, config] { emit configRead(config); }); };
    e.acknowledged = [this](std::uint8_t code) {
        if (m_operation == client::Operation::Reset)
            queue([this] { emit resetAcknowledged(); });
        else
            queue([this, code] { emit writeAcknowledged(code); });
    };
    e.failed = [this](const orb::Error& error) { queue([this, error] { deliverFailure(error); }); };
    e.ended = [this](const client::OperationEnd& end) {
        queue([this, end] {
            deliverRows();  // rows of the last batch come before the end
            m_running = false;
            emit finished(end);
        });
    };
    e.trace = [](const std::string& line) { trace(line); };
    return e;
}

void OperationRunner::queue(std::function<void()> deliver) {
    // Queued calls to one object run in the order they were made.
    QMetaObject::invokeMethod(this, std::move(deliver), Qt::QueuedConnection);
}

void OperationRunner::deliverRows() {
    std::vector<proto::SearchRow> rows = m_session->TakeRows();
    if (!rows.empty()) emit rowsFound(rows);
}

void OperationRunner::deliverFailure(const orb::Error& error) {
    // A module that does not answer says nothing; the window has its own
    // words for answers it cannot use.
    switch (error.kind) {
        case orb::ErrorKind::Socket: emit statusReported(QString::fromStdString(error.message)); break;
        case orb::ErrorKind::WrongLength:
        case orb::ErrorKind::OtherGeneration: emit readFailed(); break;
        case orb::ErrorKind::EchoMismatch: emit writeFailed(); break;
        default: break;
    }
}

orb::Result<client::JobId> OperationRunner::run(client::Job job, QObject* receiver) {
    const QPointer<QObject> alive(receiver);
    if (auto progress = std::move(job.progress)) {
        job.progress = [this, alive, progress = std::move(progress)](const std::string& line) {
            queue([alive, progress, line] {
                if (alive) progress(line);
            });
        };
    }
    if (auto ended = std::move(job.ended)) {
        job.ended = [this, alive, ended = std::move(ended)](const client::JobEnd& end) {
            queue([alive, ended, end] {
                if (alive) ended(end);
            });
        };
    }
    return m_session->runner().Submit(std::move(job));
}

bool OperationRunner::openSocket() {
    if (m_running) return false;
    if (auto error = m_session->Open()) {
        if (!error->message.empty()) emit statusReported(QString::fromStdString(error->message));
        return false;
    }
    return true;
}

bool OperationRunner::started(bool ok) {
    if (!ok) {
        m_session->Close();
        return false;
    }
    m_running = true;
    return true;
}

bool OperationRunner::startSearch() {
    if (m_running) return false;
    m_operation = client::Operation::Search;
    return started(m_session->StartSearch());
}

bool OperationRunner::startRead(proto::Generation generation, const proto::Mac& module) {
    if (m_running) return false;
    m_operation = client::Operation::Read;
    return started(m_session->StartRead(generation, module));
}

bool OperationRunner::startWrite(const proto::ModuleConfig& config, std::uint8_t command, const proto::Mac& module) {
    if (m_running) return false;
    m_operation = client::Operation::Write;
    return started(m_session->StartWrite(config, command, module));
}

bool OperationRunner::startReset(const proto::Mac& module) {
    if (m_running) return false;
    m_operation = client::Operation::Reset;
    return started(m_session->StartReset(module));
}

}  // namespace orb::gui
