// The module's serial port as the bridge sees it: its configuration as
// read, and the write of a new framing with the port's own command (6 for
// "Port 1", 7 for "Port 2"), its echo judged by the session's judges. A
// legacy module takes the framing only with its full write, after which it
// restarts.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "client/session.h"
#include "protocol/module_config.h"
#include "serial/framing.h"

namespace orb::serial {

using Notes = std::function<void(const std::string&)>;

// Why a write of the port did not take: `answered` when the module answered
// but not as it should (the write cannot be mended by sending it again),
// `stopped` when Ctrl-C or TERM ended the wait; otherwise nothing came back
// and the write is worth sending again once the module answers.
struct PortWriteFailure {
    std::string message;
    bool answered = false;
    bool stopped = false;
};

class ModulePort {
public:
    ModulePort(client::Session& session, const proto::Mac& mac, proto::ModuleConfig config, int port, Notes note);

    int port() const { return port_; }
    // Goes on with another session (the first one stopped by Ctrl-C, say).
    void UseSession(client::Session& session) { session_ = &session; }
    const proto::ModuleConfig& config() const { return config_; }
    Framing framing() const { return ReadFraming(config_, port_); }
    // Writes `f` (only the framing bytes differ from the configuration as
    // read); the reason when the module did not take it.
    std::optional<PortWriteFailure> Write(const Framing& f);
    // Reads the module's configuration again (after a reconnect the port may
    // hold another program's settings, or those of a stored configuration);
    // the reason when it did not answer.
    std::optional<PortWriteFailure> Refresh();
    // How many writes went to the module.
    int writes() const { return writes_; }

private:
    client::Session* session_;
    proto::Mac mac_;
    proto::ModuleConfig config_;
    int port_;
    Notes note_;
    int writes_ = 0;
};

}  // namespace orb::serial
