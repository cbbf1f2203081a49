// What doctor asks of the system, behind one interface so that tests can
// answer with canned text: files under /proc, a directory listing, a link,
// a program's output, and a trial bind of the tool's socket.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/adapters.h"

namespace orb::doctor {

struct ProgramOutput {
    bool found = false;    // the program exists and could be started
    int exitStatus = -1;   // its exit status; -1 when it did not end normally
    std::string out, err;  // what it wrote (standard output, standard error)
};

struct BindTrial {
    bool tried = false;     // false where the probe cannot try (no such check on this system)
    int error = 0;          // errno of the bind (0: it bound)
    int receiveBuffer = 0;  // what the socket got (SO_RCVBUF, as the kernel reports it); 0 unknown
};

class SystemProbe {
public:
    virtual ~SystemProbe() = default;
    virtual std::optional<std::string> ReadFile(const std::string& path) = 0;
    virtual std::vector<std::string> ListDirectory(const std::string& path) = 0;  // names, without . and ..
    virtual std::optional<std::string> ReadLink(const std::string& path) = 0;
    // The first of `candidates` that exists is run with `args` (fixed
    // argument lists; never through a shell). found is false when none exists.
    virtual ProgramOutput Run(const std::vector<std::string>& candidates, const std::vector<std::string>& args) = 0;
    // Opens, sizes and binds a socket the way the tool's sessions do, then
    // closes it again.
    virtual BindTrial TryBind(const net::Adapter& adapter, std::uint16_t port, int receiveBufferBytes) = 0;
};

// The running system's (Linux: /proc, posix_spawn; elsewhere a stub that
// can see nothing and binds nothing).
std::unique_ptr<SystemProbe> MakeSystemProbe();

// True where the probe can see processes and firewall rules at all.
bool SystemProbeSeesLinux();

}  // namespace orb::doctor
