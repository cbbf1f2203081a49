// The login user name and password that the operator confirmed in the login
// dialog during this run. Process-wide, user-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "protocol/device_config.h"

namespace orb::ui {

struct LoginCredentials {
    static constexpr std::size_t kFieldSize = 8;
    static constexpr std::size_t kMaxTextBytes = 7;  // room for the terminator

    std::array<std::uint8_t, kFieldSize> userName{};
    std::array<std::uint8_t, kFieldSize> password{};
    // Until the dialog is confirmed in this run, a collection leaves the
    // block's credentials as they were read or loaded.
    bool confirmed = false;

    // The first 7 bytes of each text, then zero bytes up to 8.
    void Confirm(std::string_view user, std::string_view pass);
    // Into the block's loginUser and loginPassword, when confirmed.
    void ApplyTo(proto::DeviceConfig& config) const;
};

LoginCredentials& Credentials();

}  // namespace orb::ui
