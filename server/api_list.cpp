// GET /api/v1/modules: the last search's rows, serialised once per change of
// the rows and kept; a poll with the list's ETag in If-None-Match gets 304.
#include "config/json_form.h"
#include "config/search_csv.h"
#include "doctor/report_json.h"
#include "server/api.h"
#include "server/api_detail.h"

namespace orb::server {

using namespace detail;

namespace {

// FNV-1a over the body: the tag changes with the bytes, also across a
// restart (a generation count would start again and name other rows).
std::string BodyTag(const std::string& body) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const unsigned char c : body) h = (h ^ c) * 0x100000001b3ull;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string tag = "\"";
    for (int shift = 60; shift >= 0; shift -= 4) tag += kHex[(h >> shift) & 15];
    return tag + "\"";
}

}  // namespace

ApiReply Api::Modules(const ApiRequest& request) const {
    std::lock_guard making(listMutex_);
    std::vector<proto::SearchRow> rows;
    std::vector<net::Adapter> adapters;
    std::map<std::string, Presence> watched;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        generation = rows_.generation();
        if (!list_.body || list_.generation != generation) {
            rows = rows_.all();
            adapters = rowsAdapters_;
            watched = watched_;
        }
    }
    if (!list_.body || list_.generation != generation) {
        const auto marks = doctor::ModuleMarks(adapters, rows);
        config::Json list = config::Json::array();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            config::Json row = config::SearchRowJson(rows[i]);
            config::Json m = config::Json::array();
            for (const doctor::ModuleMark& mark : marks[i])
                m.push_back({{"kind", mark.kind},
                             {"label", Words(mark.kind == "other-subnet" ? config::UiText::MarkOtherSubnet
                                                                         : config::UiText::MarkDuplicateIp)},
                             {"finding", doctor::FindingJson(mark.finding)}});
            row["marks"] = std::move(m);
            if (const auto w = watched.find(rows[i].mac); w != watched.end()) WatchedJson(w->second, row);
            list.push_back(std::move(row));
        }
        // Without the indentation the other answers carry: a third fewer bytes
        // (1,000 rows: 1.15 MB to 0.79 MB), which a poll without If-None-Match takes.
        auto body = std::make_shared<const std::string>(
            list.dump(-1, ' ', false, config::Json::error_handler_t::replace) + "\n");
        list_ = {generation, body, BodyTag(*body)};
    }
    ApiReply reply;
    reply.headers["ETag"] = list_.tag;
    if (const std::string* known = Header(request, "if-none-match"); known && TagMatches(*known, list_.tag)) {
        reply.status = 304;
        // What a 200 would carry (a 304 may state no other length).
        reply.headers["Content-Length"] = std::to_string(list_.body->size());
        return reply;
    }
    reply.shared = list_.body;
    return reply;
}

}  // namespace orb::server
