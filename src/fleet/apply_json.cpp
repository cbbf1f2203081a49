/*
 * Turns apply results into JSON, either one module's step at a time or the whole report at the
 * end. Both forms share the helpers for generation, changes and outcome words, so a module reads
 * alike in each. Nothing is judged here: outcomes, counts and reasons are taken as the apply left
 * them.
 */
#include "fleet/apply_json.h"

#include "config/refusal_words.h"
#include "protocol/mac.h"

namespace orb::fleet {

namespace {

std::string GenerationText(proto::Generation g) { return g == proto::Generation::Legacy ? "legacy" : "current"; }

config::Json ChangesJson(const std::vector<config::Change>& changes) {
    // Starts as an array so that a module without changes still carries a list.
    config::Json out = config::Json::array();
    for (const config::Change& c : changes)
        out.push_back({{"field", c.field}, {"before", c.before}, {"after", c.after}});
    return out;
}

// The window's words for an outcome, for a page to show as they are.
config::Json OutcomeWordsJson(ModuleOutcome outcome) {
    const config::UiText words = OutcomeText(outcome);
    return {{"en", config::UiTextIn(words, config::Language::English)},
            {"zh", config::UiTextIn(words, config::Language::Chinese)}};
}

}  // namespace

// Every key is present in every event, with reason and strange as empty strings when there is
// nothing to tell; ReportJson leaves those two out instead.
config::Json ModuleProgressJson(const ModuleProgress& p) {
    const ModuleReport& m = p.module;
    config::Json refusals = config::Json::array();
    // The loop's p hides the parameter only inside the loop; p.step and p.final below are the
    // progress again.
    for (const config::Problem& p : m.refusals) refusals.push_back(config::RefusalJson(config::DescribeRefusal(p)));
    return {{"mac", proto::FormatMac(m.mac)},
            {"generation", GenerationText(m.generation)},
            {"name", m.name},
            {"step", StepName(p.step)},
            {"final", p.final},
            {"outcome", OutcomeName(m.outcome)},
            {"outcome_words", OutcomeWordsJson(m.outcome)},
            {"changes", ChangesJson(m.changes)},
            {"written", p.written},
            {"acknowledged", p.acknowledged},
            {"reason", m.reason},
            {"strange", m.strange},
            {"refusals", std::move(refusals)},
            {"text", ModuleLine(m)}};
}

config::Json ReportJson(const ApplyReport& r) {
    config::Json modules = config::Json::array();
    for (const ModuleReport& m : r.modules) {
        const config::Json changes = ChangesJson(m.changes);
        config::Json o = {
            {"mac", proto::FormatMac(m.mac)},    {"generation", GenerationText(m.generation)},   {"name", m.name},
            {"outcome", OutcomeName(m.outcome)}, {"outcome_words", OutcomeWordsJson(m.outcome)}, {"changes", changes}};
        if (!m.reason.empty()) o["reason"] = m.reason;
        if (!m.strange.empty()) o["strange"] = m.strange;
        modules.push_back(o);
    }
    // The counters are zero until Apply has counted the outcomes. writesSent is separate from
    // them: a module that was written but failed its verify adds to both writesSent and failed.
    config::Json summary = {{"modules", r.modules.size()}, {"changed", r.changed},         {"unchanged", r.unchanged},
                            {"failed", r.failed},          {"wouldChange", r.wouldChange}, {"writesSent", r.writesSent},
                            {"ackWrong", r.ackWrong},      {"interrupted", r.interrupted}, {"seconds", r.seconds}};
    config::Json out = {{"modules", modules}, {"summary", summary}};
    // The modules and the summary are still given beside the error, as far as the run got.
    if (r.fatal) out["error"] = r.fatal->message;
    return out;
}

}  // namespace orb::fleet
