// A system for doctor's checks with canned answers: /proc files, directory
// listings, links, programs' output by name, and the trial bind's outcome.
// Every program run is noted in `ran`.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "doctor/system_probe.h"

namespace orb::test_support {

using doctor::BindTrial;
using doctor::ProgramOutput;

class FakeProbe : public doctor::SystemProbe {
public:
    std::map<std::string, std::string> files;
    std::map<std::string, std::vector<std::string>> dirs;
    std::map<std::string, std::string> links;
    std::map<std::string, ProgramOutput> programs;  // by the first candidate's base name
    BindTrial bind{true, 0, 425984};
    std::vector<std::string> ran;

    std::optional<std::string> ReadFile(const std::string& path) override {
        const auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> ListDirectory(const std::string& path) override {
        const auto it = dirs.find(path);
        return it == dirs.end() ? std::vector<std::string>{} : it->second;
    }
    std::optional<std::string> ReadLink(const std::string& path) override {
        const auto it = links.find(path);
        if (it == links.end()) return std::nullopt;
        return it->second;
    }
    ProgramOutput Run(const std::vector<std::string>& candidates, const std::vector<std::string>& args) override {
        const std::string& first = candidates.front();
        const std::string name = first.substr(first.rfind('/') + 1);
        std::string line = first;
        for (const auto& a : args) line += " " + a;
        ran.push_back(line);
        const auto it = programs.find(name);
        return it == programs.end() ? ProgramOutput{} : it->second;
    }
    BindTrial TryBind(const net::Adapter&, std::uint16_t, int) override { return bind; }
};

}  // namespace orb::test_support
