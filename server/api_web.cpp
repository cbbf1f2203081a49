// What the browser page needs beyond the operations: the window's texts in
// both languages by their stable keys, so that the page types none of its
// own, and the module list as the command line's CSV, so that an export
// from the page is the same file `orbtallix search --csv` writes.
#include <map>
#include <string_view>
#include <utility>

#include "config/search_csv.h"
#include "config/ui_texts.h"
#include "server/api.h"
#include "server/api_detail.h"

namespace orb::server {

using namespace detail;

ApiReply Api::TextTable() const {
    config::Json out = config::Json::object();
    for (const config::UiTextEntry& e : config::UiTexts()) out[std::string(e.key)] = Words(e.id);
    return Json(200, out);
}

ApiReply Api::ModulesCsv(const ApiRequest& request) const {
    // GET ?format=csv: every row of the last search. POST .../csv with
    // {"rows": [{"mac", "adapter"}, ...]}: those rows in that order (the
    // page's filter and sort).
    if (request.method == "GET" && *Param(request, "format") != "csv")
        return Fail({400, "invalid", "format", "", "expected format=csv (or no format: JSON)"});
    std::optional<config::Json> wanted;
    if (request.method == "POST") {
        ApiReply refusal;
        const auto body = BodyObject(request, refusal);
        if (!body) return refusal;
        for (const auto& [key, value] : body->items()) {
            if (key != "rows" || !value.is_array())
                return Fail({400, "invalid", key, "", key == "rows" ? "expected a list" : "unknown key"});
            wanted = value;
        }
    }
    std::vector<proto::SearchRow> out;
    {
        std::lock_guard lock(mutex_);
        if (!wanted) {
            out = rows_.all();
        } else {
            // Indexed once: the page may name every row of a large list.
            // Keys view the kept rows themselves (a deduced pair would copy the strings and leave views dangling).
            using Key = std::pair<std::string_view, std::string_view>;
            std::map<Key, const proto::SearchRow*> listed;
            for (const proto::SearchRow& r : rows_.all()) listed.emplace(Key(r.mac, r.adapter), &r);
            for (const config::Json& w : *wanted) {
                const auto text = [&](const char* key) {
                    return w.is_object() && w.contains(key) && w[key].is_string() ? w[key].get<std::string>()
                                                                                  : std::string();
                };
                const std::string mac = text("mac"), adapter = text("adapter");
                const auto it = listed.find({mac, adapter});
                if (it == listed.end())
                    return Fail(
                        {409, "not_listed", "rows", mac, w.dump() + " is not a row of the last search (search again)"});
                out.push_back(*it->second);
            }
        }
    }
    return {200, config::SearchCsv(out), "text/csv; charset=utf-8", {}};
}

}  // namespace orb::server
