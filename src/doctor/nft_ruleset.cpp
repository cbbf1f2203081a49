/*
 * Reads nft's JSON ruleset into tables and turns a stored rule back into one line of text.
 * ReadNftRuleset goes through the list once and hangs sets, chains and rules on what it has
 * already read, so a table must come before its chains and a chain before its rules. Rules keep
 * their statements as JSON; NftRuleText later hands these to Statement, which passes nested values
 * to the recursive Expr. Forms without a case of their own are written generically or dumped as
 * JSON, so an unfamiliar rule still gives some text.
 */
#include "doctor/nft_ruleset.h"

#include <algorithm>

namespace orb::doctor {

namespace {

using nlohmann::json;

const auto Text = NftText;
const auto At = NftMember;

// The one member of {"kind": value}, or nullptr.
const json::object_t::value_type* Single(const json& e) {
    if (!e.is_object() || e.size() != 1) return nullptr;
    // The pointer leads into `e` itself, so it holds only while `e` lives unchanged.
    return &*e.get_ref<const json::object_t&>().begin();
}

// Family and name together identify a table, since "ip filter" and "ip6 filter" may both exist.
// The pointer is good until the next table is added to the vector, which is why the reader looks
// it up anew for each item.
NftTable* TableOf(std::vector<NftTable>& tables, const json& o) {
    const std::string family = Text(o, "family"), name = Text(o, "table");
    for (NftTable& t : tables) {
        if (t.family == family && t.name == name) return &t;
    }
    return nullptr;
}

// ---- writing a rule back as nft lists it -----------------------------------

// Interface names are the texts nft quotes.
bool QuotesItsValue(const json& left) {
    const auto* m = Single(left);
    if (m == nullptr || m->first != "meta") return false;
    const std::string key = Text(m->second, "key");
    return key == "iifname" || key == "oifname" || key == "iif" || key == "oif";
}

std::string Expr(const json& e, bool quoted = false);

std::string Joined(const json& list, const char* between, bool quoted) {
    std::string out;
    for (const json& item : list) {
        if (!out.empty()) out += between;
        out += Expr(item, quoted);
    }
    return out;
}

// `quoted` is handed down through lists, sets, ranges and concatenations, so that the names in
// iifname { "eth0", "eth1" } each get their quotes while the braces do not.
std::string Expr(const json& e, bool quoted) {
    if (e.is_string()) return quoted ? "\"" + e.get<std::string>() + "\"" : e.get<std::string>();
    if (e.is_number() || e.is_boolean()) return e.dump();
    if (e.is_array()) return Joined(e, ",", quoted);  // flags: "established,related"
    const auto* m = Single(e);
    if (m == nullptr) return e.dump();
    const auto& [kind, v] = *m;
    // [22, 80] gives "{ 22, 80 }". A two-element array inside the set is taken as a map pair,
    // whose value is written without quotes: [22, {"accept": null}] gives "22 : accept".
    if (kind == "set") {
        if (!v.is_array()) return "{ " + Expr(v, quoted) + " }";
        std::string out;
        for (const json& item : v) {
            if (!out.empty()) out += ", ";
            // A map's element is [key, value].
            out += item.is_array() && item.size() == 2 ? Expr(item[0], quoted) + " : " + Expr(item[1])
                                                       : Expr(item, quoted);
        }
        return "{ " + out + " }";
    }
    if (kind == "range" && v.is_array() && v.size() == 2) return Expr(v[0], quoted) + "-" + Expr(v[1], quoted);
    if (kind == "prefix") return Text(v, "addr") + "/" + Text(v, "len");
    if (kind == "payload") {
        if (v.contains("protocol")) return Text(v, "protocol") + " " + Text(v, "field");
        // A raw payload has no protocol name, only a place: base "th", offset 16, len 16 gives
        // "@th,16,16".
        return "@" + Text(v, "base") + "," + Text(v, "offset") + "," + Text(v, "len");
    }
    if (kind == "meta") {
        const std::string key = Text(v, "key");
        const bool bare = key == "iif" || key == "oif" || key == "iifname" || key == "oifname" || key == "iifgroup" ||
                          key == "oifgroup";
        return bare ? key : "meta " + key;
    }
    if (kind == "ct") return "ct " + (v.contains("dir") ? Text(v, "dir") + " " : "") + Text(v, "key");
    // An element may carry more than its value; only "val" is written.
    if (kind == "elem") return Expr(At(v, "val"), quoted);
    if (kind == "concat") return Joined(v, " . ", quoted);
    if (kind == "jump" || kind == "goto") return kind + " " + Text(v, "target");
    if (v.is_array() && v.size() == 2 && (kind == "&" || kind == "|" || kind == "^" || kind == "<<" || kind == ">>")) {
        return Expr(v[0]) + " " + kind + " " + Expr(v[1]);
    }
    if (v.is_null()) return kind;  // accept, drop, continue, return, notrack, ...
    if (v.is_object()) {
        std::string out = kind;
        // items() runs in the order of the sorted keys, not in the order the JSON text had them.
        for (const auto& [key, value] : v.items()) out += " " + key + " " + Expr(value);
        return out;
    }
    return kind + " " + Expr(v);
}

std::string Reject(const json& v, const std::string& family) {
    const std::string type = v.is_object() ? Text(v, "type") : "", code = v.is_object() ? Text(v, "expr") : "";
    // What a bare "reject" sends in this family is not listed.
    const bool plain =
        type.empty() || (code == "port-unreachable" && (type == "icmpx" || (type == "icmp" && family == "ip") ||
                                                        (type == "icmpv6" && family == "ip6")));
    if (plain) return "reject";
    return "reject with " + type + (code.empty() ? "" : " " + code);
}

std::string Log(const json& v) {
    std::string out = "log";
    if (!v.is_object()) return out;
    if (v.contains("prefix")) out += " prefix \"" + Text(v, "prefix") + "\"";
    for (const char* key : {"group", "snaplen", "queue-threshold", "level"}) {
        if (v.contains(key)) out += std::string(" ") + key + " " + Text(v, key);
    }
    return out;
}

std::string Limit(const json& v) {
    const std::string unit = Text(v, "rate_unit");
    const bool packets = unit.empty() || unit == "packets";
    std::string out = "limit rate " + std::string(At(v, "inv") == true ? "over " : "") + Text(v, "rate") +
                      (packets ? "" : " " + unit) + "/" + Text(v, "per");
    const long burst = At(v, "burst").is_number_integer() ? At(v, "burst").get<long>() : 0;
    // A burst of 5 packets is left out, as is a missing one, read as 0: rate 10 per second gives
    // "limit rate 10/second", and with burst 20 "limit rate 10/second burst 20 packets". In byte
    // units a burst of 5 is still written.
    if (burst != 0 && !(packets && burst == 5)) {
        out += " burst " + std::to_string(burst) + (packets ? " packets" : " " + Text(v, "burst_unit"));
    }
    return out;
}

std::string Statement(const json& s, const std::string& family) {
    const auto* m = Single(s);
    if (m == nullptr) return s.dump();
    const auto& [kind, v] = *m;
    if (kind == "match") {
        const json& left = At(v, "left");
        // A missing operator counts as "==". Equality and "in" are not written: "udp dport 5000",
        // but "udp dport != 5000".
        const std::string op = At(v, "op").is_string() ? Text(v, "op") : "==";
        const std::string right = Expr(At(v, "right"), QuotesItsValue(left));
        return Expr(left) + (op == "==" || op == "in" ? " " : " " + op + " ") + right;
    }
    if (kind == "counter") {
        if (v.is_object()) return "counter packets " + Text(v, "packets") + " bytes " + Text(v, "bytes");
        return v.is_string() ? "counter name " + Expr(v) : "counter";
    }
    if (kind == "reject") return Reject(v, family);
    if (kind == "log") return Log(v);
    if (kind == "limit" && v.is_object()) return Limit(v);
    if (kind == "mangle" && v.is_object()) {
        return Expr(At(v, "key")) + " set " + Expr(At(v, "value"));
    }
    if (kind == "vmap" && v.is_object()) return Expr(At(v, "key")) + " vmap " + Expr(At(v, "data"));
    // Verdicts such as accept, drop and jump end up here; Expr writes them from their one member.
    return Expr(s);
}

}  // namespace

const nlohmann::json& NftMember(const nlohmann::json& object, const char* key) {
    // One shared null that outlives the call, so a reference can be returned for a missing member
    // and lookups can be nested without checks between them.
    static const nlohmann::json none;
    if (!object.is_object()) return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

std::string NftText(const nlohmann::json& object, const char* key) {
    const nlohmann::json& v = NftMember(object, key);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    return "";
}

std::optional<std::vector<NftTable>> ReadNftRuleset(std::string_view text) {
    // The last argument turns exceptions off: bad JSON comes back as a discarded value, tested on
    // the next line.
    const json doc = json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto list = doc.find("nftables");
    if (list == doc.end() || !list->is_array()) return std::nullopt;
    std::vector<NftTable> tables;
    for (const json& item : *list) {
        const auto* m = Single(item);
        if (m == nullptr || !m->second.is_object()) continue;
        const auto& [kind, o] = *m;
        if (kind == "table") {
            tables.push_back({Text(o, "family"), Text(o, "name"), {}, {}});
            continue;
        }
        NftTable* t = TableOf(tables, o);
        if (t == nullptr) continue;
        if (kind == "set" || kind == "map") {
            // A set listed without elements is stored as null, so its name is still known.
            t->sets[Text(o, "name")] = At(o, "elem");
        } else if (kind == "chain") {
            t->chains.push_back({Text(o, "name"), Text(o, "hook"), Text(o, "policy"), {}});
        } else if (kind == "rule") {
            const std::string chain = Text(o, "chain");
            // The chain is sought within this table only, as another table may use the same chain
            // name. A rule whose chain has not been read yet is dropped.
            const auto c =
                std::find_if(t->chains.begin(), t->chains.end(), [&](const NftChain& x) { return x.name == chain; });
            if (c == t->chains.end()) continue;
            const json& expr = At(o, "expr");
            if (!expr.is_array()) continue;
            c->rules.push_back({expr, Text(o, "handle"), Text(o, "comment")});
        }
        // Flowtables, counters, quotas, ...: nothing a datagram passes.
    }
    return tables;
}

std::string NftRuleText(const NftRule& rule, const std::string& family) {
    std::string out;
    for (const json& s : rule.expr) {
        if (!out.empty()) out += ' ';
        out += Statement(s, family);
    }
    if (!rule.comment.empty()) out += " comment \"" + rule.comment + "\"";
    return out;
}

}  // namespace orb::doctor
