/*
 * Turns two kinds of firewall listing into hits for one UDP port. Both halves work alike: a judge
 * function reduces a rule to a verdict and whether it covers a datagram to the port, and a walk
 * over the chain stops at the first covering accept, collects covering drops and rejects, and
 * looks at the policy last. The nftables half walks tables parsed from JSON; the iptables half
 * gathers chains from text and judges them whenever a table ends. Jumps are not followed: each
 * chain is judged alone, so an accept in one leaves the others' results as they are.
 */
#include "doctor/firewall_parse.h"

#include "base/parse.h"
#include "doctor/nft_ruleset.h"

#include <algorithm>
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
        // The quotes must stay: FindIptablesBlocks joins these words again into the delete command
        // it offers, where a quoted comment has to remain one argument. An unclosed quote takes
        // the rest of the line.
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

// The views point into text, which must outlive them. Empty lines are kept: "a\n" gives "a" and
// "", and empty text gives one empty line, so the caller skips them.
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

std::optional<unsigned> Number(std::string_view s) { return base::ParseUnsigned<unsigned>(s); }

// "60000" or "59000:61000".
bool PortItemHolds(std::string_view item, std::uint16_t port) {
    constexpr char rangeMark = ':';
    while (!item.empty() && (item.back() == ',')) item.remove_suffix(1);
    const auto mark = item.find(rangeMark);
    if (mark == std::string_view::npos) {
        const auto v = Number(item);
        return v && *v == port;
    }
    // An open end takes the limit of the port numbers: ":1024" is 0 to 1024, "1024:" is 1024 to
    // 65535. Both ends belong to the range, and an end that cannot be read makes the item hold
    // nothing.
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

using nlohmann::json;

// {"kind": value} -> kind, or "".
std::string KindOf(const json& e) { return e.is_object() && e.size() == 1 ? e.begin().key() : std::string(); }

// The value a protocol is matched against: "udp", 17, or a set of them.
bool HoldsUdp(const json& v) {
    if (v.is_string()) return v.get<std::string>() == "udp" || v.get<std::string>() == "17";
    if (v.is_number_unsigned()) return v.get<unsigned>() == 17;
    if (v.is_array()) return std::any_of(v.begin(), v.end(), HoldsUdp);
    // A rule on { tcp, udp } arrives as {"set": ["tcp", "udp"]}: the set is opened here and its
    // array goes back through the branch above, where one udp is enough.
    if (KindOf(v) == "set") return HoldsUdp(v.begin().value());
    return false;
}

std::optional<unsigned> PortNumber(const json& v) {
    if (v.is_number_unsigned()) return v.get<unsigned>();
    if (v.is_string()) return Number(v.get<std::string>());
    return std::nullopt;
}

// A port value: a number, a range, a set of them, or "@name" for a set of the table.
bool PortValueHolds(const json& v, const NftTable& table, std::uint16_t port) {
    if (v.is_array()) {
        return std::any_of(v.begin(), v.end(), [&](const json& e) { return PortValueHolds(e, table, port); });
    }
    // A named set belongs to its table, so the name is looked up in the rule's own table and the
    // set's value is judged as if written in the rule. A name not found there holds no port.
    if (v.is_string() && v.get<std::string>().rfind('@', 0) == 0) {
        const auto s = table.sets.find(v.get<std::string>().substr(1));
        return s != table.sets.end() && PortValueHolds(s->second, table, port);
    }
    const std::string kind = KindOf(v);
    if (kind == "set") return PortValueHolds(v.begin().value(), table, port);
    // nft wraps a set element this way when it carries extras such as a timeout or a comment; the
    // port itself sits under "val".
    if (kind == "elem") return PortValueHolds(NftMember(v.begin().value(), "val"), table, port);
    if (kind == "range" && v.begin().value().is_array() && v.begin().value().size() == 2) {
        const auto lo = PortNumber(v.begin().value()[0]), hi = PortNumber(v.begin().value()[1]);
        return lo && hi && *lo <= port && port <= *hi;
    }
    const auto n = PortNumber(v);
    return n && *n == port;
}

// Only equality and "in" can take sets and ranges; the ordering operators need a single number.
// The port stands on the left: "dport < 1024" is true for 1000 and false for 60000.
bool PortMatches(const std::string& op, const json& right, const NftTable& table, std::uint16_t port) {
    if (op == "==" || op == "in") return PortValueHolds(right, table, port);
    if (op == "!=") return !PortValueHolds(right, table, port);
    const auto n = PortNumber(right);
    if (!n) return false;
    if (op == "<") return port < *n;
    if (op == ">") return port > *n;
    if (op == "<=") return port <= *n;
    if (op == ">=") return port >= *n;
    return false;
}

bool IsOtherTransport(const std::string& protocol) {
    for (const char* p : {"tcp", "sctp", "dccp", "udplite", "icmp", "icmpv6", "igmp", "ah", "esp", "comp"}) {
        if (protocol == p) return true;
    }
    return false;
}

struct NftRuleView {
    std::string verdict;  // "accept", "drop", "reject" or ""
    bool covers = false;  // a UDP datagram to the port meets every condition the rule checks here
};

// Two passes: the first finds the verdict, the second tests the statements in front of it, since
// only those decide whether it is reached. A rule left early keeps covers false, and ReadNftBlocks
// goes on to the next one.
NftRuleView JudgeNftRule(const NftRule& rule, const NftTable& table, std::uint16_t port) {
    NftRuleView view;
    std::size_t verdictAt = rule.expr.size();
    for (std::size_t k = 0; k < rule.expr.size(); ++k) {
        const std::string kind = KindOf(rule.expr[k]);
        if (kind == "accept" || kind == "drop" || kind == "reject") {
            view.verdict = kind;
            verdictAt = k;
            break;
        }
        // These hand the datagram on instead of settling it here, so the verdict stays empty. A
        // chain jumped to is judged on its own.
        if (kind == "jump" || kind == "goto" || kind == "return" || kind == "queue") return view;
    }
    if (view.verdict.empty()) return view;

    // A port match decides covers by itself; otherCondition counts only when no port is named. For
    // port 60000, "udp dport 60000 drop" and a bare "drop" cover it, while "iifname eth1 drop"
    // does not.
    bool portSeen = false, portHolds = false, otherCondition = false;
    for (std::size_t k = 0; k < verdictAt; ++k) {
        const json& statement = rule.expr[k];
        const std::string kind = KindOf(statement);
        if (kind == "counter" || kind == "log") continue;
        if (kind != "match") {
            otherCondition = true;  // a limit, a mark set, ...
            continue;
        }
        const json& m = statement.begin().value();
        const json& left = NftMember(m, "left");
        const json& right = NftMember(m, "right");
        const std::string op = NftMember(m, "op").is_string() ? NftText(m, "op") : "==";
        const std::string leftKind = KindOf(left);
        const json key = leftKind.empty() ? json() : left.begin().value();
        const std::string protocol = NftText(key, "protocol");
        const std::string field = NftText(key, leftKind == "meta" ? "key" : "field");
        if (leftKind == "payload" && (protocol == "udp" || protocol == "th") && field == "dport") {
            portSeen = true;
            portHolds = PortMatches(op, right, table, port);
            continue;
        }
        if (leftKind == "payload" && IsOtherTransport(protocol)) {
            return view;  // another protocol's header: no UDP datagram meets it
        }
        if ((leftKind == "meta" && field == "l4proto") ||
            (leftKind == "payload" && protocol == "ip" && field == "protocol")) {
            // Equal sides mean that the test excludes UDP: "l4proto != udp" gives true and true,
            // "l4proto tcp" gives false and false. For "l4proto udp" they differ and the rule
            // stays in play.
            if (HoldsUdp(right) == (op == "!=")) return view;
            continue;
        }
        otherCondition = true;  // an address, an interface, a state, ...
    }
    // No port named: it stops the datagram only when nothing else narrows it.
    view.covers = portSeen ? portHolds : !otherCondition;
    return view;
}

bool NftChainLooked(const NftTable& t, const NftChain& c) {
    // Other families, such as ip6, are passed over because the modules are reached over IPv4.
    if (t.family != "ip" && t.family != "inet" && t.family != "netdev") return false;
    return c.hook.empty() || c.hook == "input" || c.hook == "prerouting" || c.hook == "ingress";
}

// ---- iptables ----------------------------------------------------------------

struct IptView {
    std::string verdict;
    bool covers = false;
};

// Expects the words of a whole "-A CHAIN ..." line. Each branch moves k past its option's value,
// so that a value is not read as an option in the next round.
IptView JudgeIptablesRule(const std::vector<std::string>& w, std::uint16_t port) {
    IptView view;
    bool portSeen = false, portHolds = false, otherCondition = false;
    bool negate = false;
    for (std::size_t k = 2; k < w.size(); ++k) {  // after "-A CHAIN"
        const std::string& word = w[k];
        // iptables writes "!" before the option it inverts, so the flag lasts for one word: it is
        // copied to neg and cleared before that option is read.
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
            // Leaves when the protocol excludes UDP: "-p tcp" gives false and false, "! -p udp"
            // true and true. "-p udp" and "! -p tcp" go on.
            if (udp == neg) return view;
            ++k;
            continue;
        }
        if (word == "--dport" || word == "--destination-port") {
            portSeen = true;
            portHolds = PortItemHolds(value, port) != neg;
            ++k;
            continue;
        }
        if (word == "--dports" || word == "--destination-ports") {
            // One matching item is enough. For "53,59000:61000" and port 60000, "53" fails and the
            // range sets holds. Negation belongs to the whole list, so it is applied after the
            // loop.
            bool holds = false;
            std::size_t from = 0;
            while (from <= value.size()) {
                std::size_t comma = value.find(',', from);
                if (comma == std::string::npos) comma = value.size();
                holds |= PortItemHolds(std::string_view(value).substr(from, comma - from), port);
                from = comma + 1;
            }
            portSeen = true;
            portHolds = holds != neg;
            ++k;
            continue;
        }
        // "-m" only loads a match module; its test follows as an option of its own, so "-m state
        // --state NEW" becomes a condition through "--state". The other options here narrow
        // nothing.
        if (word == "-m" || word == "--match" || word == "--comment" || word == "--reject-with" ||
            word == "--log-prefix") {
            ++k;
            continue;
        }
        if (word == "-c") {  // counters: "-c PACKETS BYTES"
            k += 2;
            continue;
        }
        // Any option not handled above is taken to narrow the rule. The next word is skipped as
        // its value unless it starts with "-".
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

// The try spans the whole function, so a JSON value of an unexpected type met while judging also
// gives nullopt. An empty vector is a different answer: the ruleset was read and held no hit.
std::optional<std::vector<FirewallHit>> ReadNftBlocks(std::string_view json, std::uint16_t port) try {
    const auto tables = ReadNftRuleset(json);
    if (!tables) return std::nullopt;
    std::vector<FirewallHit> hits;
    const std::string portText = std::to_string(port);
    for (const NftTable& t : *tables) {
        for (const NftChain& c : t.chains) {
            if (!NftChainLooked(t, c)) continue;
            bool accepted = false;
            for (const NftRule& rule : c.rules) {
                const NftRuleView v = JudgeNftRule(rule, t, port);
                if (!v.covers || v.verdict.empty()) continue;
                if (v.verdict == "accept") {
                    accepted = true;
                    break;
                }
                FirewallHit h{"nftables", t.family + " " + t.name, c.name, NftRuleText(rule, t.family), v.verdict, ""};
                // nft deletes a rule by its handle. When the listing gave none, the text first
                // lists the chain with -a, which shows handles, and leaves N for the operator to
                // fill in.
                h.undo = rule.handle.empty() ? "nft -a list chain " + h.table + " " + c.name +
                                                   ", then nft delete rule " + h.table + " " + c.name + " handle N"
                                             : "nft delete rule " + h.table + " " + c.name + " handle " + rule.handle;
                // The walk goes on after a hit: a second drop further down would still stop the
                // port once this rule is deleted, so both are reported in one run.
                hits.push_back(std::move(h));
            }
            // A policy applies only to datagrams that reach the end of a base chain, so a covering
            // accept rules it out. The command inserts its accept at the head of the chain.
            if (!accepted && !c.hook.empty() && c.policy == "drop") {
                hits.push_back({"nftables", t.family + " " + t.name, c.name, "", "policy drop",
                                "nft insert rule " + t.family + " " + t.name + " " + c.name + " udp dport " + portText +
                                    " accept"});
            }
        }
    }
    return hits;
} catch (const nlohmann::json::exception&) {
    return std::nullopt;  // a shape no nft prints; unread rather than clean
}

// Merges "unreadable" and "no hits" into one empty result; CheckFirewall calls ReadNftBlocks
// because it must tell them apart.
std::vector<FirewallHit> FindNftBlocks(std::string_view json, std::uint16_t port) {
    return ReadNftBlocks(json, port).value_or(std::vector<FirewallHit>{});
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
    // Finds or adds a chain, so a rule counts even if no ":" line announced its chain. The
    // reference points into the vector and lasts only until another chain is added; both callers
    // use it at once.
    auto chainOf = [&](const std::string& name) -> Chain& {
        for (auto& [n, c] : chains) {
            if (n == name) return c;
        }
        chains.push_back({name, {}});
        return chains.back().second;
    };
    // Judges the table gathered so far. It runs at each "*table" line, at COMMIT and at the end,
    // so text that stops before COMMIT is still judged. Clearing the chains makes a repeated call
    // harmless and keeps INPUT of one table out of the next.
    auto flush = [&] {
        const bool tableLooked = table == "filter" || table == "raw" || table == "mangle" || table == "security";
        for (const auto& [name, c] : chains) {
            const bool hooked = name == "INPUT" || name == "PREROUTING";
            const bool builtin = hooked || name == "OUTPUT" || name == "FORWARD" || name == "POSTROUTING";
            // Leaves out tables such as nat and the built-in chains for other paths; user-defined
            // chains, recognised by having none of the built-in names, stay.
            if (!tableLooked || (builtin && !hooked)) continue;
            bool accepted = false;
            for (const auto& w : c.rules) {
                const IptView v = JudgeIptablesRule(w, port);
                if (!v.covers || v.verdict.empty()) continue;
                if (v.verdict == "accept") {
                    accepted = true;
                    break;
                }
                // Without "-A CHAIN" the words are the rule specification, which -D takes in the
                // same form as -A.
                const std::string rule = Join(w, 2, w.size());
                hits.push_back(
                    {"iptables", table, name, rule, v.verdict, "iptables -t " + table + " -D " + name + " " + rule});
            }
            if (!accepted && hooked && c.policy == "DROP") {
                hits.push_back({"iptables", table, name, "", "policy drop",
                                "iptables -t " + table + " -I " + name + " -p udp --dport " + portText + " -j ACCEPT"});
            }
        }
        chains.clear();
    };
    for (std::string_view line : Lines(saveText)) {
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '*') {
            // Must come before the name changes: the gathered chains belong to the previous table.
            flush();
            table = std::string(line.substr(1));
            continue;
        }
        if (line == "COMMIT") {
            flush();
            continue;
        }
        if (line.front() == ':') {
            // ":INPUT DROP [0:0]" gives the name INPUT and the policy DROP; the counters are not
            // used.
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
