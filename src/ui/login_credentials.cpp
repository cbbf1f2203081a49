/*
 * Packs the confirmed login texts into fixed 8-byte fields and copies them into a device
 * configuration on request.
 */
#include "ui/login_credentials.h"

#include <algorithm>

namespace orb::ui {
namespace {

// Cuts by bytes: "abcdefghij" becomes "abcdefg" and one zero.
std::array<std::uint8_t, LoginCredentials::kFieldSize> Field(std::string_view text) {
    std::array<std::uint8_t, LoginCredentials::kFieldSize> out{};  // all zero: no earlier bytes survive
    const std::size_t n = std::min(text.size(), LoginCredentials::kMaxTextBytes);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(text.data()), n, out.begin());
    return out;
}

}  // namespace

void LoginCredentials::Confirm(std::string_view user, std::string_view pass) {
    userName = Field(user);
    password = Field(pass);
    confirmed = true;
}

void LoginCredentials::ApplyTo(proto::DeviceConfig& config) const {
    if (!confirmed) return;
    config.setLoginUserBytes(userName);
    config.setLoginPasswordBytes(password);
}

// Created on the first call; later calls share the same object.
LoginCredentials& Credentials() {
    static LoginCredentials credentials;
    return credentials;
}

}  // namespace orb::ui
