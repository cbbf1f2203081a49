// An adapter as a JSON object: what `orbtallix adapters --json` prints and
// the HTTP API's adapter list answers.
#pragma once

#include "config/json_form.h"
#include "net/adapters.h"

namespace orb::client {

// {"name", "ipv4", "prefix" (a number, or null when unknown), "mac"}
config::Json AdapterJson(const net::Adapter& adapter);

}  // namespace orb::client
