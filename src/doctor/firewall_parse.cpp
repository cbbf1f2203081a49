#include "doctor/firewall_parse.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

namespace orb::doctor {

namespace {

// Words split on white space; a double-quoted text (comments, log prefixes)
// stays one word with its quotes.
std::vector<std::string> Tokens(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string word;
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            const std::size_t end = close == std::string_view::npos ? line.size() : close + 1;
            word = std::string(line.substr(i, end - i));
            i = end;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
        }
        out.push_back(std::move(word));
    }
    return out;
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        out.push_back(line);
        if (end == text.size()) break;
        pos = end + 1;
    }
    return out;
}

std::optional<unsigned> Number(std::string_view s) {
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

bool IsNumber(std::string_view s) { return Number(s).has_value(); }

// "60000", "59000-61000" (nft) or "59000:61000" (iptables).
bool PortItemHolds(std::string_view item, std::uint16_t port, char rangeMark) {
    while (!item.empty() && (item.back() == ',')) item.remove_suffix(1);
    const auto mark = item.find(rangeMark);
    if (mark == std::string_view::npos) {
        const auto v = Number(item);
        return v && *v == port;
    }
    const auto lo = mark == 0 ? std::optional<unsigned>(0) : Number(item.substr(0, mark));
    const auto hi = mark + 1 == item.size() ? std::optional<unsigned>(65535) : Number(item.substr(mark + 1));
    return lo && hi && *lo <= port && port <= *hi;
}

std::string Join(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < words.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += words[i];
    }
    return out;
}

// ---- nftables ----------------------------------------------------------------

struct NftChain {
    std::string name;
    std::string hook;  // "" for a regular chain
    std::string policy;
    std::vector<std::pair<std::string, std::string>> rules;  // text, handle
};

struct NftTable {
    std::string family, name;
    std::map<std::string, std::vector<std::string>> sets;  // name -> element words
    std::vector<NftChain> chains;
};

int BraceBalance(std::string_view line) {
    int n = 0;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '{') ++n;
        if (c == '}') --n;
    }
    return n;
}

// Splits "... # handle 12" into the rule and "12".
std::pair<std::string, std::string> WithoutHandle(std::string_view line) {
    const auto at = line.rfind("# handle ");
    if (at == std::string_view::npos) return {std::string(line), ""};
    std::string_view rule = line.substr(0, at);
    while (!rule.empty() && (rule.back() == ' ' || rule.back() == '\t')) rule.remove_suffix(1);
    return {std::string(rule), std::string(line.substr(at + 9))};
}

std::vector<NftTable> ParseNft(std::string_view text) {
    std::vector<NftTable> tables;
    const auto lines = Lines(text);
    NftTable* table = nullptr;
    NftChain* chain = nullptr;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.empty() || line.front() == '#') continue;
        const auto words = Tokens(line);
        if (words.empty()) continue;
        if (table == nullptr) {
            if (words[0] == "table" && words.size() >= 3) {
                tables.push_back({});
                table = &tables.back();
                // "table inet filter {", or "table filter {" for the ip family
                table->family = words.size() >= 4 ? words[1] : "ip";
                table->name = words.size() >= 4 ? words[2] : words[1];
                if (table->name.back() == '{') table->name.pop_back();
            }
            continue;
        }
        if (chain == nullptr) {
            if (words[0] == "}") {
                table = nullptr;
                continue;
            }
            if (words[0] == "chain" && words.size() >= 2) {
                table->chains.push_back({words[1], "", "", {}});
                chain = &table->chains.back();
                if (BraceBalance(line) <= 0) chain = nullptr;  // "chain x { }" on one line
                continue;
            }
            // Any other block (set, map, flowtable, counter, ...): read to its
            // end; sets keep their elements for "@name" in rules.
            int depth = BraceBalance(line);
            std::string body(line);
            while (depth > 0 && i + 1 < lines.size()) {
                ++i;
                body += ' ';
                body += lines[i];
                depth += BraceBalance(lines[i]);
            }
            if ((words[0] == "set" || words[0] == "map") && words.size() >= 2) {
                std::vector<std::string> elements;
                const auto at = body.find("elements = {");
                if (at != std::string::npos) {
                    const auto close = body.find('}', at);
                    for (auto& w : Tokens(std::string_view(body).substr(at + 12, close - at - 12))) {
                        while (!w.empty() && w.back() == ',') w.pop_back();
                        if (!w.empty()) elements.push_back(w);
                    }
                }
                table->sets[words[1]] = std::move(elements);
            }
            continue;
        }
        // Inside a chain.
        if (words[0] == "}") {
            chain = nullptr;
            continue;
        }
        if (words[0] == "type") {
            for (std::size_t k = 0; k + 1 < words.size(); ++k) {
                if (words[k] == "hook") chain->hook = words[k + 1];
                if (words[k] == "policy") {
                    chain->policy = words[k + 1];
                    if (!chain->policy.empty() && chain->policy.back() == ';') chain->policy.pop_back();
                }
            }
            continue;
        }
        if (words[0] == "policy" && words.size() >= 2) {
            chain->policy = words[1];
            if (!chain->policy.empty() && chain->policy.back() == ';') chain->policy.pop_back();
            continue;
        }
        // A rule; an anonymous set may continue on the following lines.
        std::string rule(line);
        int depth = BraceBalance(line);
        while (depth > 0 && i + 1 < lines.size()) {
            ++i;
            rule += ' ';
            rule += lines[i];
            depth += BraceBalance(lines[i]);
        }
        chain->rules.push_back(WithoutHandle(rule));
    }
    return tables;
}

enum class Covers { No, Yes };

// Words of a protocol value: "udp", "{ tcp, udp }", "17".
bool ProtocolValueHasUdp(const std::vector<std::string>& w, std::size_t at, bool& negated, std::size_t& next) {
    negated = false;
    if (at < w.size() && w[at] == "!=") {
        negated = true;
        ++at;
    }
    bool udp = false;
    if (at < w.size() && w[at] == "{") {
        ++at;
        while (at < w.size() && w[at] != "}") {
            std::string v = w[at++];
            while (!v.empty() && v.back() == ',') v.pop_back();
            if (v == "udp" || v == "17") udp = true;
        }
        next = at + 1;
    } else if (at < w.size()) {
        udp = w[at] == "udp" || w[at] == "17";
        next = at + 1;
    } else {
        next = at;
    }
    return negated ? !udp : udp;
}

// The port value after "dport": holds the port? Sets by name come from the table.
bool NftPortValueHolds(const std::vector<std::string>& w, std::size_t at, const NftTable& table,
                       std::uint16_t port, std::size_t& next) {
    if (at >= w.size()) {
        next = at;
        return false;
    }
    if (w[at] == "{") {
        bool holds = false;
        ++at;
        while (at < w.size() && w[at] != "}") holds |= PortItemHolds(w[at++], port, '-');
        next = at + 1;
        return holds;
    }
    next = at + 1;
    if (w[at].front() == '@') {
        const auto s = table.sets.find(w[at].substr(1));
        if (s == table.sets.end()) return false;
        return std::any_of(s->second.begin(), s->second.end(),
                           [&](const std::string& e) { return PortItemHolds(e, port, '-'); });
    }
    return PortItemHolds(w[at], port, '-');
}

struct NftRuleView {
    std::string verdict;  // "accept", "drop", "reject" or ""
    bool covers = false;  // a UDP datagram to the port meets every condition the rule checks here
};

NftRuleView JudgeNftRule(const std::string& text, const NftTable& table, std::uint16_t port) {
    const auto w = Tokens(text);
    NftRuleView view;
    std::size_t verdictAt = w.size();
    for (std::size_t k = 0; k < w.size(); ++k) {
        if (w[k] == "accept" || w[k] == "drop" || w[k] == "reject") {
            view.verdict = w[k];
            verdictAt = k;
            break;
        }
        if (w[k] == "jump" || w[k] == "goto" || w[k] == "return" || w[k] == "queue") return view;
    }
    if (view.verdict.empty()) return view;

    bool portSeen = false, portHolds = false, protocolSeen = false, otherCondition = false;
    for (std::size_t k = 0; k < verdictAt;) {
        const std::string& word = w[k];
        if ((word == "udp" || word == "th") && k + 1 < verdictAt && w[k + 1] == "dport") {
            std::size_t at = k + 2;
            bool negated = false;
            if (at < verdictAt && w[at] == "!=") {
                negated = true;
                ++at;
            }
            std::size_t next = at;
            const bool holds = NftPortValueHolds(w, at, table, port, next);
            portSeen = true;
            portHolds = negated ? !holds : holds;
            k = next;
            continue;
        }
        if (word == "tcp" || word == "sctp" || word == "dccp" || word == "udplite" || word == "icmp") {
            return view;  // another protocol's header: no UDP datagram meets it
        }
        if ((word == "l4proto" || word == "protocol") && k > 0 && (w[k - 1] == "meta" || w[k - 1] == "ip")) {
            bool negated = false;
            std::size_t next = k + 1;
            if (!ProtocolValueHasUdp(w, k + 1, negated, next)) return view;
            protocolSeen = true;
            k = next;
            continue;
        }
        if (word == "meta" || word == "ip") {
            ++k;
            continue;
        }
        if (word == "counter" || word == "packets" || word == "bytes" || IsNumber(word)) {
            ++k;
            continue;
        }
        if ((word == "comment" || word == "prefix") && k + 1 < verdictAt) {
            k += 2;
            continue;
        }
        if (word == "log") {
            ++k;
            continue;
        }
        otherCondition = true;  // an address, an interface, a state, a limit, ...
        ++k;
    }
    (void)protocolSeen;
    if (portSeen) {
        view.covers = portHolds;
    } else {
        // No port named: it stops the datagram only when nothing else narrows it.
        view.covers = !otherCondition;
    }
    return view;
}

bool NftChainLooked(const NftTable& t, const NftChain& c) {
    if (t.family != "ip" && t.family != "inet" && t.family != "netdev") return false;
    return c.hook.empty() || c.hook == "input" || c.hook == "prerouting" || c.hook == "ingress";
}

// ---- iptables ----------------------------------------------------------------

struct IptView {
    std::string verdict;
    bool covers = false;
};

IptView JudgeIptablesRule(const std::vector<std::string>& w, std::uint16_t port) {
    IptView view;
    bool portSeen = false, portHolds = false, otherCondition = false;
    bool negate = false;
    for (std::size_t k = 2; k < w.size(); ++k) {  // after "-A CHAIN"
        const std::string& word = w[k];
        if (word == "!") {
            negate = true;
            continue;
        }
        const bool neg = negate;
        negate = false;
        const std::string value = k + 1 < w.size() ? w[k + 1] : std::string();
        if (word == "-j" || word == "--jump") {
            if (value == "ACCEPT") view.verdict = "accept";
            if (value == "DROP") view.verdict = "drop";
            if (value == "REJECT") view.verdict = "reject";
            if (view.verdict.empty()) return view;  // a jump to a chain, a log, a mark, ...
            ++k;
            continue;
        }
        if (word == "-p" || word == "--protocol") {
            const bool udp = value == "udp" || value == "17" || value == "all";
            if (udp == neg) return view;
            ++k;
            continue;
        }
        if (word == "--dport" || word == "--destination-port") {
            portSeen = true;
            portHolds = PortItemHolds(value, port, ':') != neg;
            ++k;
            continue;
        }
        if (word == "--dports" || word == "--destination-ports") {
            bool holds = false;
            std::size_t from = 0;
            while (from <= value.size()) {
                std::size_t comma = value.find(',', from);
                if (comma == std::string::npos) comma = value.size();
                holds |= PortItemHolds(std::string_view(value).substr(from, comma - from), port, ':');
                from = comma + 1;
            }
            portSeen = true;
            portHolds = holds != neg;
            ++k;
            continue;
        }
        if (word == "-m" || word == "--match" || word == "--comment" || word == "--reject-with" ||
            word == "--log-prefix") {
            ++k;
            continue;
        }
        if (word == "-c") {  // counters: "-c PACKETS BYTES"
            k += 2;
            continue;
        }
        if (word.rfind("-", 0) == 0) {
            otherCondition = true;
            if (k + 1 < w.size() && w[k + 1].rfind("-", 0) != 0) ++k;
            continue;
        }
        if (word.front() == '[') continue;  // "[0:0]" counters
    }
    if (view.verdict.empty()) return view;
    view.covers = portSeen ? portHolds : !otherCondition;
    return view;
}

}  // namespace

std::vector<FirewallHit> FindNftBlocks(std::string_view ruleset, std::uint16_t port) {
    std::vector<FirewallHit> hits;
    const std::string portText = std::to_string(port);
    for (const NftTable& t : ParseNft(ruleset)) {
        for (const NftChain& c : t.chains) {
            if (!NftChainLooked(t, c)) continue;
            bool accepted = false;
            for (const auto& [rule, handle] : c.rules) {
                const NftRuleView v = JudgeNftRule(rule, t, port);
                if (!v.covers || v.verdict.empty()) continue;
                if (v.verdict == "accept") {
                    accepted = true;
                    break;
                }
                FirewallHit h{"nftables", t.family + " " + t.name, c.name, rule, v.verdict, ""};
                h.undo = handle.empty() ? "nft -a list chain " + h.table + " " + c.name +
                                              ", then nft delete rule " + h.table + " " + c.name + " handle N"
                                        : "nft delete rule " + h.table + " " + c.name + " handle " + handle;
                hits.push_back(std::move(h));
            }
            if (!accepted && !c.hook.empty() && c.policy == "drop") {
                hits.push_back({"nftables", t.family + " " + t.name, c.name, "", "policy drop",
                                "nft insert rule " + t.family + " " + t.name + " " + c.name + " udp dport " +
                                    portText + " accept"});
            }
        }
    }
    return hits;
}

std::vector<FirewallHit> FindIptablesBlocks(std::string_view saveText, std::uint16_t port) {
    struct Chain {
        std::string policy;
        std::vector<std::vector<std::string>> rules;
    };
    std::vector<FirewallHit> hits;
    const std::string portText = std::to_string(port);
    std::string table;
    std::vector<std::pair<std::string, Chain>> chains;  // in listed order
    auto chainOf = [&](const std::string& name) -> Chain& {
        for (auto& [n, c] : chains) {
            if (n == name) return c;
        }
        chains.push_back({name, {}});
        return chains.back().second;
    };
    auto flush = [&] {
        const bool tableLooked = table == "filter" || table == "raw" || table == "mangle" || table == "security";
        for (const auto& [name, c] : chains) {
            const bool hooked = name == "INPUT" || name == "PREROUTING";
            const bool builtin = hooked || name == "OUTPUT" || name == "FORWARD" || name == "POSTROUTING";
            if (!tableLooked || (builtin && !hooked)) continue;
            bool accepted = false;
            for (const auto& w : c.rules) {
                const IptView v = JudgeIptablesRule(w, port);
                if (!v.covers || v.verdict.empty()) continue;
                if (v.verdict == "accept") {
                    accepted = true;
                    break;
                }
                const std::string rule = Join(w, 2, w.size());
                hits.push_back({"iptables", table, name, rule, v.verdict,
                                "iptables -t " + table + " -D " + name + " " + rule});
            }
            if (!accepted && hooked && c.policy == "DROP") {
                hits.push_back({"iptables", table, name, "", "policy drop",
                                "iptables -t " + table + " -I " + name + " -p udp --dport " + portText +
                                    " -j ACCEPT"});
            }
        }
        chains.clear();
    };
    for (std::string_view line : Lines(saveText)) {
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '*') {
            flush();
            table = std::string(line.substr(1));
            continue;
        }
        if (line == "COMMIT") {
            flush();
            continue;
        }
        if (line.front() == ':') {
            const auto w = Tokens(line.substr(1));
            if (w.size() >= 2) chainOf(w[0]).policy = w[1];
            continue;
        }
        auto w = Tokens(line);
        if (w.size() >= 2 && (w[0] == "-A" || w[0] == "--append")) chainOf(w[1]).rules.push_back(std::move(w));
    }
    flush();
    return hits;
}

bool IsIptablesNftOutput(std::string_view saveText) {
    return saveText.find("iptables-nft-save") != std::string_view::npos;
}

}  // namespace orb::doctor
