// The ruleset as `nft -j list ruleset` prints it (libnftables' JSON schema),
// read into tables, chains and rules; and a rule written back the way
// `nft list ruleset` shows it, so that a finding names the rule as the
// operator knows it.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orb::doctor {

struct NftRule {
    nlohmann::json expr;  // its statements, in order
    std::string handle;   // "" when nft gave none
    std::string comment;
};

struct NftChain {
    std::string name;
    std::string hook;  // "" for a regular chain
    std::string policy;
    std::vector<NftRule> rules;
};

struct NftTable {
    std::string family, name;
    std::map<std::string, nlohmann::json> sets;  // named set -> its elements
    std::vector<NftChain> chains;                // in listed order
};

// A member of an object; null when it is missing or `object` is none. Its
// text: a string as it is, a number written out, anything else "".
const nlohmann::json& NftMember(const nlohmann::json& object, const char* key);
std::string NftText(const nlohmann::json& object, const char* key);

// nullopt when the text is no nft JSON ruleset.
std::optional<std::vector<NftTable>> ReadNftRuleset(std::string_view json);

// The rule as nft lists it, without its handle.
std::string NftRuleText(const NftRule& rule, const std::string& family);

}  // namespace orb::doctor
