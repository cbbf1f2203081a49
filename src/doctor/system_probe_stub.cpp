// Systems without /proc, nft or iptables: the probe sees nothing, and every
// check that needs it says it could not be made.
#include "doctor/system_probe.h"

namespace orb::doctor {

namespace {

class BlindProbe final : public SystemProbe {
public:
    std::optional<std::string> ReadFile(const std::string&) override { return std::nullopt; }
    std::vector<std::string> ListDirectory(const std::string&) override { return {}; }
    std::optional<std::string> ReadLink(const std::string&) override { return std::nullopt; }
    ProgramOutput Run(const std::vector<std::string>&, const std::vector<std::string>&) override { return {}; }
    BindTrial TryBind(const net::Adapter&, std::uint16_t, int) override { return {}; }
};

}  // namespace

std::unique_ptr<SystemProbe> MakeSystemProbe() { return std::make_unique<BlindProbe>(); }

bool SystemProbeSeesLinux() { return false; }

}  // namespace orb::doctor
