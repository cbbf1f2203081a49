// What every settings page offers the window: it shows a configuration value
// and puts what the operator sees back into one. A page writes only the
// fields it shows; every other byte of the value stays as it was.
#pragma once

#include <QString>
#include <optional>

#include "protocol/module_config.h"

namespace orb::gui::pages {

class ConfigPage {
public:
    virtual ~ConfigPage() = default;
    // Shows the page's fields of `value` (a current block or a legacy record).
    virtual void load(const proto::ModuleConfig& value) = 0;
    // Writes the page's fields into `value`. Refused: the text of the
    // refusal, which names the field, and `value` is untouched.
    [[nodiscard]] virtual std::optional<QString> save(proto::ModuleConfig& value) = 0;
};

}  // namespace orb::gui::pages
