/*
 * Picks a pair's text by the current language; status texts pass through "%s", so a percent sign
 * stays literal.
 */
#include "ops/op_texts.h"

#include "app/language.h"
#include "app/status.h"

namespace orb::app {

QString Text(const TextPair& pair) { return Tr(pair.zh, pair.en); }

void SetStatusText(ui::DialogBase& window, const TextPair& pair) {
    SetStatus(window, "%s", IsChinese() ? pair.zh : pair.en);
}

void ClearStatus(ui::DialogBase& window) { SetStatus(window, "%s", ""); }

}  // namespace orb::app
