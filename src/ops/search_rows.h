// The rows a search adds to the device list. Reply handlers offer rows on the
// worker; each module is listed once, keyed by its MAC text (a set lookup, so
// thousands of answers cost no scan of the list). New rows wait in a pending
// batch that the UI thread takes whole: the first row into an empty batch
// wakes the UI thread once, later ones ride along, so a burst of answers
// costs a handful of list updates rather than one per answer.
#pragma once

#include <QStringList>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "protocol/search_answer.h"

namespace orb::app {

class SearchRowBatcher {
public:
    // wake: called (on the offering thread, outside the lock) when a row
    // lands in an empty batch; it schedules a Take on the UI thread.
    explicit SearchRowBatcher(std::function<void()> wake);

    // A new search: nothing listed, nothing pending.
    void Reset();
    // Any thread. false: a module with this MAC text is already listed.
    bool Offer(proto::SearchRow row);
    // The pending rows, in arrival order; the batch is empty afterwards.
    std::vector<proto::SearchRow> Take();
    std::size_t ListedCount() const;

private:
    mutable std::mutex mutex_;
    std::unordered_set<std::string> macs_;
    std::vector<proto::SearchRow> pending_;
    std::function<void()> wake_;
};

// The cells of a device-list row: name, IP, MAC, version. Names come as the
// module sent them: UTF-8 when they are valid UTF-8, otherwise the modules'
// Chinese code page.
QStringList RowTexts(const proto::SearchRow& row);
QString ModuleText(const std::string& bytes);

}  // namespace orb::app
