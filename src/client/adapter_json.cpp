/*
 * Builds the JSON object for one network adapter, writing a negative prefix length, which stands
 * for unknown, as null instead.
 */
#include "client/adapter_json.h"

namespace orb::client {

config::Json AdapterJson(const net::Adapter& adapter) {
    config::Json a = config::Json::object();
    a["name"] = adapter.name;
    a["ipv4"] = adapter.ipv4;
    a["prefix"] = adapter.prefix >= 0 ? config::Json(adapter.prefix) : config::Json(nullptr);
    a["mac"] = net::FormatHardwareAddress(adapter.hardwareAddress);
    return a;
}

}  // namespace orb::client
