// A change of one module's configuration as the front ends take it (a JSON
// form that names only some fields, a .cfg file's bytes, typed values): laid
// over what the module holds, and every reason not to send it. `orbtallix
// write` and serve's PATCH and PUT go through here, so both refuse alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/diff.h"
#include "config/fields.h"
#include "config/write_rules.h"
#include "protocol/mac.h"
#include "protocol/module_config.h"

namespace orb::config {

// A partial JSON form may leave its generation out; it must then suit some
// generation on its own. The generation it names or its raw bytes show, or
// nullopt when it names none.
Result<std::optional<proto::Generation>> CheckJsonAlone(const Json& json);

// Each field the partial JSON form names, judged before any module is read
// as a change standing on its own (ChangeProblem with the scope): a value no
// module could hold, a field the scope does not write, an address that may
// not be written. Read-only fields and nulls are left to the module. One
// refusal per field, each naming it.
std::vector<Problem> PartialProblems(const Json& json, std::optional<proto::Generation> g, const WriteScope& scope);

// A .cfg file's bytes over the module's: all but the module's own identity,
// MAC and, when the file holds none, password. A note says when the file
// came from another module.
proto::ModuleConfig ApplyCfg(const proto::ModuleConfig& module, const proto::ModuleConfig& file,
                             std::vector<std::string>& notes);

// The JSON form over the module's configuration. The read-only fields
// describe the module the file was saved from, so they are left to the
// module rather than refused. Each refusal line starts with `place` (a
// file's name and ": ", or nothing).
Result<proto::ModuleConfig> ApplyJsonOnto(const proto::ModuleConfig& module, Json json, std::string_view place,
                                          std::vector<std::string>& notes);

// Every reason not to write `wanted` over `module` with this scope, one per
// entry: changes the scope does not store, then CheckWrite's.
std::vector<Problem> WriteRefusals(const std::vector<Change>& changes, const proto::ModuleConfig& module,
                                   const proto::ModuleConfig& wanted, const WriteScope& scope,
                                   std::string_view named = "scope");

// The configuration given is of the other generation than the module:
// "holds a legacy module's configuration; 02:0C:00:00:00:01 is a current module".
std::string OtherGenerationMessage(proto::Generation given, const proto::Mac& mac, proto::Generation module);
// A scope other than all for a legacy module: "--scope port1: 02:0C:00:00:01:01
// is a legacy module, which takes only --scope all", the scope named as the
// front end's user gave it.
std::string LegacyScopeMessage(const WriteScope& scope, const proto::Mac& mac, std::string_view named = "scope");

// A version tag of a configuration: 16 hex digits that change with any byte.
std::string Fingerprint(const proto::ModuleConfig& config);

}  // namespace orb::config
