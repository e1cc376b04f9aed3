/*
 * Decides which terms and shortcuts of a pack an import may add, and gives a reason for those that
 * clash with the user's data or with the pack itself. A Planner serves one call: it walks the
 * sets, then the shortcuts, and fills one plan. An item ends up planned, listed as a clash, or
 * counted as invalid. Keys of accepted items are recorded along the way, so an earlier item wins
 * over a later one and the pack's order matters. Names, terms and triggers are compared through
 * text_key, not by their raw text.
 */
#include "services/packs/pack_plan.h"

#include "services/dictionary/vocab_sets.h"
#include "base/json_writer.h"
#include "services/packs/pack_names.h"
#include "services/packs/pack_text.h"
#include "services/shortcuts/snippet_rules.h"
#include "services/shortcuts/spoken_names.h"
#include "base/text/unicode.h"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

namespace mt::services::packs {
namespace {

// Bounds the names made up here; a valid set name that is free is used uncut.
constexpr std::size_t kMaxLocalNameChars = 60;
constexpr int kLastNameNumber = 999;

std::string trimmed_end(std::string_view text) {
    return std::string(base::text::trim_white_space_end(text));
}

// The state of one planning run.
class Planner {
  public:
    // Both arguments are kept by reference and must outlive the planner. The set names are copied
    // because names chosen during the run join them.
    Planner(const PackFile& pack, const PackMergeContext& context)
        : pack_(pack), context_(context), taken_names_(context.set_names) {}

    // Works once per planner: the plan is moved out at the end while the key sets stay filled.
    PackImportPlan run() {
        plan_.commands_skipped = pack_.commands.size();
        for (const auto& set : pack_.sets) plan_set(set);
        for (const auto& shortcut : pack_.shortcuts) plan_shortcut(shortcut);
        return std::move(plan_);
    }

  private:
    // Terms are planned before a name is chosen, because a set that keeps no term must neither
    // enter the plan nor use up a name.
    void plan_set(const PackSet& set) {
        auto valid = dictionary::validate_set_name(set.name);
        // Sets with unusable names gather in one set named after the pack.
        std::string base = valid ? std::move(*valid)
                                 : std::string(first_chars(pack_.name, kMaxLocalNameChars));
        std::string base_key = text_key(base);
        std::vector<PlannedTerm> accepted;
        for (const auto& term : set.terms) {
            if (auto planned = plan_term(term, base_key)) accepted.push_back(std::move(*planned));
        }
        if (accepted.empty()) return;
        // A later set with the same key adds its terms to the first one's entry, which keeps its
        // spelling and local name.
        if (auto known = set_index_.find(base_key); known != set_index_.end()) {
            auto& terms = plan_.sets[known->second].terms;
            terms.insert(terms.end(), std::make_move_iterator(accepted.begin()),
                         std::make_move_iterator(accepted.end()));
            return;
        }
        std::string local = local_name(base);
        // Reserves the name, or a later set of this pack could get the same one.
        taken_names_.insert(text_key(local));
        // The size before push_back is the index of the new entry. An index stays valid when the
        // vector grows, unlike a pointer.
        set_index_.emplace(std::move(base_key), plan_.sets.size());
        plan_.sets.push_back(PlannedSet{std::move(base), std::move(local), std::move(accepted)});
    }

    // With "Sales" taken and a pack called North, the tries are "Sales (North)", then "Sales
    // (North) 2" and so on up to 999.
    std::string local_name(const std::string& base) const {
        if (!taken(base)) return base;
        const std::string candidate = trimmed_end(
            first_chars(fmt::format("{} ({})", base, pack_.name), kMaxLocalNameChars));
        if (!taken(candidate)) return candidate;
        for (int n = 2; n <= kLastNameNumber; ++n) {
            const std::string suffix = fmt::format(" {}", n);
            // The cut leaves room for the suffix, so the whole name stays within 60 characters: "
            // 2" leaves 58 and " 999" leaves 56.
            std::string name =
                trimmed_end(first_chars(candidate, kMaxLocalNameChars - suffix.size())) + suffix;
            if (!taken(name)) return name;
        }
        // Every number is taken: the insert of this name fails the import.
        return candidate;
    }

    // The context's set names must already be text_key results, since the key is looked up among
    // them directly.
    bool taken(std::string_view name) const { return taken_names_.contains(text_key(name)); }

    // All checks come before any key is recorded, so a skipped term leaves nothing behind that
    // could block a later one.
    std::optional<PlannedTerm> plan_term(const PackTerm& term, const std::string& base_key) {
        auto text = validate_pack_term(term.term);
        if (!text) {
            ++plan_.invalid;
            return std::nullopt;
        }
        const std::string key = text_key(*text);
        // Without a separator, set "ab" with term "c" and set "a" with term "bc" would give the
        // same pair.
        std::string pair = base_key;
        pair += '\0';  // set names and terms hold no control character
        pair += key;
        auto skip = [&](std::string reason) {
            plan_.clashes.push_back(PackClash{"term", *text, std::move(reason)});
            return std::nullopt;
        };
        // The pair includes the set, so one term may be planned in several sets of the pack.
        if (planned_pairs_.contains(pair)) return skip("Listed twice in the pack");
        if (context_.term_keys.contains(key)) return skip("Already in your dictionary");
        if (auto mapped = context_.alternative_terms.find(key);
            mapped != context_.alternative_terms.end()) {
            return skip(fmt::format("Your dictionary already changes it to {}", mapped->second));
        }

        std::vector<std::string> alternatives;
        std::vector<std::string> alternative_keys;
        // The limit counts entries looked at, not entries kept: an invalid or repeated one uses up
        // a place too.
        const std::size_t looked = std::min(term.alternatives.size(), kMaxAlternativesLooked);
        for (std::size_t i = 0; i < looked; ++i) {
            auto alternative = validate_pack_term(term.alternatives[i]);
            // A bad alternative is dropped alone; the term goes on and the invalid count does not
            // rise.
            if (!alternative) continue;
            std::string alternative_key = text_key(*alternative);
            if (alternative_key == key ||
                std::ranges::find(alternative_keys, alternative_key) != alternative_keys.end()) {
                continue;
            }
            // A single clashing alternative skips the whole term, not just that alternative.
            if (context_.term_keys.contains(alternative_key) ||
                planned_term_keys_.contains(alternative_key)) {
                return skip(fmt::format("\"{}\" is a term in your dictionary", *alternative));
            }
            if (auto mapped = context_.alternative_terms.find(alternative_key);
                mapped != context_.alternative_terms.end()) {
                return skip(fmt::format("\"{}\" already changes to {}", *alternative, mapped->second));
            }
            // The same term in another set may repeat its alternatives, so this is a clash only
            // when the alternative leads to a different term.
            if (auto carrier = planned_alternatives_.find(alternative_key);
                carrier != planned_alternatives_.end() && text_key(carrier->second) != key) {
                return skip(
                    fmt::format("\"{}\" also changes to {} in the pack", *alternative, carrier->second));
            }
            alternatives.push_back(std::move(*alternative));
            alternative_keys.push_back(std::move(alternative_key));
        }
        // The reverse case: if an earlier term "PostgreSQL" lists "postgres", a later term
        // "postgres" is skipped here.
        if (auto carrier = planned_alternatives_.find(key); carrier != planned_alternatives_.end()) {
            return skip(fmt::format("The pack also changes it to {}", carrier->second));
        }

        planned_pairs_.insert(std::move(pair));
        planned_term_keys_.insert(key);
        for (auto& alternative_key : alternative_keys) {
            // An alternative already present belongs to the same term key, so replacing it changes
            // at most the spelling shown in later messages.
            planned_alternatives_.insert_or_assign(std::move(alternative_key), *text);
        }
        return PlannedTerm{std::move(*text), std::move(alternatives),
                           normalize_pack_category(term.category), term.use_in_prompt};
    }

    static bool is_unusable_trigger(std::string_view trigger) {
        if (trigger.empty() || char_length(trigger) > kMaxTriggerChars) return true;
        for (std::size_t offset = 0; offset < trigger.size();) {
            const auto decoded = base::text::decode_at(trigger, offset);
            if (decoded.cp <= 0x20 || is_control(decoded.cp) ||
                base::text::is_white_space(decoded.cp)) {
                return true;
            }
            offset += decoded.size;
        }
        return false;
    }

    // Trimming serves the emptiness test alone: the length is measured on the full text, which is
    // also what gets planned. Tabs and line breaks are allowed.
    static bool is_unusable_expansion(std::string_view expansion) {
        if (trim_text(expansion).empty() || char_length(expansion) > kMaxExpansionChars) return true;
        return has_control_character(expansion, U"\t\n\r");
    }

    void plan_shortcut(const PackShortcut& shortcut) {
        const std::string trigger(trim_text(shortcut.trigger));
        auto skip = [&](std::string reason) {
            plan_.clashes.push_back(PackClash{"shortcut", trigger, std::move(reason)});
        };
        // An empty trigger bypasses the validators, so it is counted as invalid below instead of
        // being listed as a clash without an item.
        if (!trigger.empty()) {
            if (auto valid = shortcuts::validate_trigger(trigger); !valid) return skip(valid.error());
            if (auto valid = shortcuts::validate_spoken_name(shortcut.spoken_name); !valid) {
                return skip(valid.error());
            }
        }
        if (is_unusable_trigger(trigger) || is_unusable_expansion(shortcut.expansion)) {
            ++plan_.invalid;
            return;
        }
        std::string trigger_key = text_key(trigger);
        if (planned_triggers_.contains(trigger_key)) return skip("Listed twice in the pack");
        if (context_.trigger_keys.contains(trigger_key)) {
            return skip("You already have a shortcut with this trigger");
        }
        if (base::text::contains_ascii_ci(shortcut.expansion, "%clipboard%")) {
            return skip("Inserts your clipboard, so it is not imported from a pack");
        }
        // The cleaned name is stored and shown, the normalized one is compared. An empty key means
        // no spoken name, which any number of shortcuts may share.
        std::string spoken_name = shortcuts::clean_spoken_name(shortcut.spoken_name);
        std::string spoken_key = shortcuts::normalize_spoken_name(spoken_name);
        if (!spoken_key.empty()) {
            if (auto user = context_.spoken_name_triggers.find(spoken_key);
                user != context_.spoken_name_triggers.end()) {
                return skip(fmt::format("The spoken name \"{}\" is already used by {}", spoken_name,
                                        user->second));
            }
            // The insert tests and records in one step. It is the last check, so a shortcut
            // skipped for another reason does not reserve its spoken name.
            if (!planned_spoken_names_.insert(std::move(spoken_key)).second) {
                return skip(
                    fmt::format("The spoken name \"{}\" is listed twice in the pack", spoken_name));
            }
        }
        planned_triggers_.insert(std::move(trigger_key));
        // Trimmed again after the cut, which can leave white space at the end.
        const std::string_view category =
            trim_text(first_chars(trim_text(shortcut.category), kMaxCategoryChars));
        plan_.shortcuts.push_back(PlannedShortcut{
            trigger, shortcut.expansion, category.empty() ? "general" : std::string(category),
            std::move(spoken_name), shortcut.case_sensitive});
    }

    const PackFile& pack_;
    const PackMergeContext& context_;
    PackImportPlan plan_;
    // Keys of the user's set names plus the local names given out in this run.
    std::unordered_set<std::string> taken_names_;
    // Maps the key of a set's base name to its position in plan_.sets.
    std::unordered_map<std::string, std::size_t> set_index_;
    std::unordered_set<std::string> planned_pairs_;
    std::unordered_set<std::string> planned_term_keys_;
    // Maps an alternative's key to the text of the term it changes to, which the clash messages
    // quote.
    std::unordered_map<std::string, std::string> planned_alternatives_;
    std::unordered_set<std::string> planned_triggers_;
    std::unordered_set<std::string> planned_spoken_names_;
};

}  // namespace

std::optional<std::string> validate_pack_term(std::string_view text) {
    // Collapsing comes first, so runs of white space do not count towards the length limit.
    std::string collapsed = collapse_white_space(text);
    if (collapsed.empty() || char_length(collapsed) > kMaxPackTermChars ||
        has_control_character(collapsed)) {
        return std::nullopt;
    }
    return collapsed;
}

PackImportPlan plan_pack_import(const PackFile& pack, const PackMergeContext& context) {
    return Planner(pack, context).run();
}

std::vector<PackClash> cap_pack_clashes(const std::vector<PackClash>& clashes) {
    const std::size_t kept = std::min(clashes.size(), kMaxListedClashes);
    return {clashes.begin(), clashes.begin() + static_cast<std::ptrdiff_t>(kept)};
}

void write_pack_clashes(base::JsonObjectWriter& object, const std::vector<PackClash>& clashes) {
    base::append_json_array(object.member("clashes"), clashes,
                            [](std::string& out, const PackClash& clash) {
                                base::JsonObjectWriter entry(out);
                                entry.text("kind", clash.kind);
                                entry.text("item", clash.item);
                                entry.text("reason", clash.reason);
                            });
}

}  // namespace mt::services::packs
