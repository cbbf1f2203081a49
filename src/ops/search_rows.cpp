/*
 * Converts a search row into list cells, decoding name and IP by their bytes and taking MAC and
 * version as UTF-8.
 */
#include "ops/search_rows.h"

#include <QStringDecoder>

#include "protocol/text.h"

namespace orb::app {

QString ModuleText(const std::string& bytes) {
    if (proto::IsValidUtf8(bytes)) return QString::fromStdString(bytes);
    QStringDecoder gb("GB18030");
    const QByteArray raw = QByteArray::fromStdString(bytes);
    // Without a GB18030 decoder in Qt, Latin-1 still gives one character per byte.
    return gb.isValid() ? gb.decode(raw) : QString::fromLatin1(raw);
}

QStringList RowTexts(const proto::SearchRow& row) {
    return {ModuleText(row.name), ModuleText(row.ip), QString::fromStdString(row.mac),
            QString::fromStdString(row.version)};
}

}  // namespace orb::app
