#include "ops/search_rows.h"

#include <QStringDecoder>
#include <utility>

#include "protocol/text.h"

namespace orb::app {

SearchRowBatcher::SearchRowBatcher(std::function<void()> wake) : wake_(std::move(wake)) {}

void SearchRowBatcher::Reset() {
    std::lock_guard lock(mutex_);
    macs_.clear();
    pending_.clear();
}

bool SearchRowBatcher::Offer(proto::SearchRow row) {
    bool wasEmpty = false;
    {
        std::lock_guard lock(mutex_);
        if (!macs_.insert(row.mac).second) return false;
        wasEmpty = pending_.empty();
        pending_.push_back(std::move(row));
    }
    if (wasEmpty && wake_) wake_();
    return true;
}

std::vector<proto::SearchRow> SearchRowBatcher::Take() {
    std::lock_guard lock(mutex_);
    std::vector<proto::SearchRow> rows;
    rows.swap(pending_);
    return rows;
}

std::size_t SearchRowBatcher::ListedCount() const {
    std::lock_guard lock(mutex_);
    return macs_.size();
}

QString ModuleText(const std::string& bytes) {
    if (proto::IsValidUtf8(bytes)) return QString::fromStdString(bytes);
    QStringDecoder gb("GB18030");
    const QByteArray raw = QByteArray::fromStdString(bytes);
    return gb.isValid() ? gb.decode(raw) : QString::fromLatin1(raw);
}

QStringList RowTexts(const proto::SearchRow& row) {
    return {ModuleText(row.name), ModuleText(row.ip), QString::fromStdString(row.mac),
            QString::fromStdString(row.version)};
}

}  // namespace orb::app
