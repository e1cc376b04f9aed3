/*
 * Turns the parsed commands into import items one by one, in file order, each ending as Ready with
 * a draft, Duplicate or NotImported. A command is first tested for what cannot be brought across,
 * then converted by its type, and last given its default tick or stripped of leftovers. All
 * conversions share one set of registers, filled from the stored names and added to with each
 * accepted command, so an earlier command takes a name before a later one. The stored names must
 * therefore be loaded before converting, which itself does not touch the database.
 */
#include "services/dragon_commands/dragon_conversion.h"

#include "base/text/utf8_text.h"
#include "services/database/voice_command_queries.h"
#include "services/dragon_commands/auto_text_contents.h"
#include "services/dragon_commands/step_script.h"
#include "services/shortcuts/snippet_rules.h"
#include "services/shortcuts/spoken_names.h"
#include "base/text/lowercase_words.h"
#include "base/text/unicode.h"
#include "services/text/word_tests.h"
#include "services/voice_commands/phrase_normal_form.h"
#include "services/voice_commands/voice_command_rules.h"

#include <fmt/format.h>

namespace mt::services::dragon {
namespace {

using Names = std::unordered_set<std::string>;

constexpr std::string_view kSameNameInFile =
    "Another command in this file already has this name, so only the first one is imported.";
constexpr std::string_view kNoWords = "The command name has no words Marrowtindle can listen for.";
constexpr std::string_view kCurlyBraces =
    "The text has a word in curly braces, such as {name}. Marrowtindle turns that into a blank to "
    "fill in, so the text would not be typed as Dragon had it. It was not brought across.";
constexpr std::size_t kTriggerChars = 32;
constexpr std::size_t kTriggerWordChars = 24;

// The names taken so far. The first three begin with what is stored and grow with accepted
// commands; file holds just the names accepted from this export, so that a clash can be blamed on
// the right source.
struct Registers {
    Names spoken_names;
    Names phrases;
    Names triggers;
    Names file;
};

// The label is shown for refused commands too, so it covers more types than can be converted. A
// type added here needs its counterpart in type_refusal.
std::string type_label(std::string_view type) {
    if (type.empty()) return "No contents";
    if (type == "SCRIPT") return "Advanced Scripting";
    if (type == "ACTIONS") return "Macro Recorder";
    if (type == "DVC_SCRIPT") return "Step-by-step command";
    if (type == "TEXT-GRAPHICS") return "Auto-text";
    return fmt::format("Other ({})", type);
}

void refuse(DragonImportItem& item, std::string reason) {
    item.status = DragonItemStatus::NotImported;
    item.reason = std::move(reason);
    item.default_selected = false;
}

// Unlike refuse, this leaves default_selected alone; convert_one clears it for every item that is
// not Ready.
void duplicate(DragonImportItem& item, std::string reason) {
    item.status = DragonItemStatus::Duplicate;
    item.reason = std::move(reason);
}

// No value means the type can be converted. Just DVC_SCRIPT and TEXT-GRAPHICS get that far, and
// convert_one relies on it when it treats whatever is not the first as the second.
std::optional<std::string> type_refusal(std::string_view type) {
    if (type.empty()) return "This command has no contents to bring across.";
    if (type == "SCRIPT") {
        return "This is an Advanced Scripting command, a small program written in Dragon's scripting "
               "language. Marrowtindle cannot run these.";
    }
    if (type == "ACTIONS") {
        return "This is a Macro Recorder command, recorded mouse movements and clicks. Marrowtindle "
               "does not control the mouse.";
    }
    if (type != "DVC_SCRIPT" && type != "TEXT-GRAPHICS") {
        return fmt::format("This command type ({}) is not one Marrowtindle recognizes.", type);
    }
    return std::nullopt;
}

// The closing bracket has to come after the opening one: "move [direction]" uses a list, "a] [b"
// does not.
bool uses_list(std::string_view name) {
    const std::size_t open = name.find('[');
    return open != std::string_view::npos && name.find(']', open + 1) != std::string_view::npos;
}

// Nothing is entered in the registers until all tests are passed, so a refused command does not
// keep its name from a later one in the file.
void convert_step_by_step(const DragonCommand& command, DragonImportItem& item, Registers& registers) {
    const std::string phrase = display_phrase(command.name);
    const std::string normal = normalized_phrase_text(phrase);
    if (normal.empty()) return refuse(item, std::string(kNoWords));
    // Spoken names are searched as well as phrases, because a command and a text shortcut may not
    // answer to the same words. This comes before the phrase is validated, so a taken name is
    // reported as a duplicate, not as unusable.
    if (registers.phrases.contains(normal) || registers.spoken_names.contains(normal)) {
        // Accepted names are in file as well as in their own register, so file has to be asked
        // first; otherwise the user would be told of a stored command that does not exist.
        if (registers.file.contains(normal)) return duplicate(item, std::string(kSameNameInFile));
        if (registers.phrases.contains(normal)) {
            return duplicate(item, fmt::format("You already have a voice command that says \"{}\". It was "
                                               "left as it is.", normal));
        }
        return duplicate(item, fmt::format("\"{}\" is already the spoken name of one of your text "
                                           "shortcuts. It was left as it is.", normal));
    }
    if (auto message = validate_phrase(phrase, {}, {})) {
        return refuse(item, fmt::format("Marrowtindle cannot use this name as a command. {}", *message));
    }
    auto steps = convert_step_script(command.script);
    if (!steps) return refuse(item, std::move(steps.error()));
    for (const auto& step : *steps) {
        const auto* text_step = std::get_if<TextStep>(&step);
        // If blanking the template fields changes the text, it has at least one. One such step
        // refuses the whole command, since leaving out the step would change what the command
        // does.
        if (text_step && text::blank_template_fields(text_step->text) != text_step->text) {
            return refuse(item, std::string(kCurlyBraces));
        }
    }
    if (auto placeholders = placeholders_in_steps(*steps); !placeholders.empty()) {
        item.warnings.push_back(placeholder_warning(placeholders));
        // Still imported, but finish_ready will leave it unticked so that the user looks at it
        // first.
        item.review_first = true;
    }
    // The normal form is the key for comparing, while the draft keeps the display form for the
    // user.
    registers.phrases.insert(normal);
    registers.file.insert(normal);
    item.target = DragonItemTarget::VoiceCommand;
    item.command = DragonCommandDraft{phrase, std::move(*steps)};
}

std::string defaults_warning(const std::vector<std::string>& defaults) {
    // With five defaults this adds "and 2 more". The 3 must agree with the number of defaults
    // quote_first_defaults returns, or the sum is wrong.
    const std::string more =
        defaults.size() > 3 ? fmt::format(" and {} more", defaults.size() - 3) : std::string();
    return fmt::format(
        "Dragon's default text {}{} is kept as typed text, not a blank. Select it and dictate to "
        "change it.",
        fmt::join(quote_first_defaults(defaults), ", "), more);
}

// All refusals and duplicates are settled before the first warning is added and before any
// register changes. Keep that order when adding a test.
void convert_auto_text(const DragonCommand& command, DragonImportItem& item, Registers& registers) {
    const std::string normal = shortcuts::normalize_spoken_name(command.name);
    const std::string display = shortcuts::clean_spoken_name(command.name);
    if (normal.empty() || display.empty()) return refuse(item, std::string(kNoWords));
    if (auto valid = shortcuts::validate_spoken_name(command.name); !valid) {
        return refuse(item, fmt::format("The command name cannot be said as it is. {}", valid.error()));
    }
    if (!command.plain_text) {
        return refuse(item, "This auto-text has no plain text version, and Marrowtindle imports the "
                            "plain text only.");
    }
    std::string body;
    body.reserve(command.plain_text->size());
    // Brings line ends to a single '\n'. In "a\r\nb\rc" the first '\r' is dropped because the '\n'
    // after it is copied next, and the second, standing alone, is replaced, giving "a\nb\nc".
    for (std::size_t i = 0; i < command.plain_text->size(); ++i) {
        const char c = (*command.plain_text)[i];
        if (c != '\r') {
            body += c;
        } else if (i + 1 >= command.plain_text->size() || (*command.plain_text)[i + 1] != '\n') {
            body += '\n';
        }
    }
    if (base::text::trim_white_space(body).empty()) return refuse(item, "This auto-text is empty.");
    // Read once, as both clashes below need it to choose between the message about this file and
    // the one about stored items.
    const bool in_file = registers.file.contains(normal);
    if (registers.spoken_names.contains(normal)) {
        return duplicate(item, in_file ? std::string(kSameNameInFile)
                                       : fmt::format("A text shortcut you already have is spoken as "
                                                     "\"insert {}\". It was left as it is.", normal));
    }
    if (registers.phrases.contains(normal)) {
        return duplicate(item, in_file ? std::string(kSameNameInFile)
                                       : fmt::format("You already have a voice command that says \"{}\". "
                                                     "It was left as it is.", normal));
    }
    // Tested on the body as Dragon had it, before the bracket fields are converted, so that blanks
    // made by the conversion cannot be mistaken for braces in the original.
    if (text::blank_template_fields(body) != body) return refuse(item, std::string(kCurlyBraces));
    if (auto placeholders = find_placeholders(body); !placeholders.empty()) {
        item.warnings.push_back(placeholder_warning(placeholders));
        item.review_first = true;
    }
    BracketConversion converted = convert_bracket_fields(body);
    if (converted.had_choices) {
        item.warnings.emplace_back(
            "A field that offered choices (for example [left | right]) became one blank. You type or "
            "say the option when you fill it.");
    }
    if (!converted.defaults.empty()) item.warnings.push_back(defaults_warning(converted.defaults));
    if (command.rich_text && rtf_has_formatting(*command.rich_text)) {
        item.warnings.emplace_back("Formatting not brought across. Only the plain text is imported.");
    }
    // Made last because the call also enters the trigger in the register. Made earlier, a command
    // refused afterwards would use up a trigger and push later ones to a higher number.
    std::string trigger = make_dragon_trigger(command.name, registers.triggers);
    registers.spoken_names.insert(normal);
    registers.file.insert(normal);
    item.target = DragonItemTarget::TextShortcut;
    item.shortcut = DragonShortcutDraft{std::move(trigger), display, std::move(converted.text),
                                        std::move(converted.fields)};
}

// Runs for Ready items alone and sets the default tick: on for a command that was enabled in
// Dragon, has no limit to a program or window and needs no look first.
void finish_ready(DragonImportItem& item) {
    if (!item.enabled) item.warnings.emplace_back("Switched off in Dragon. It is imported switched off.");
    std::string place;
    if (item.scope_kind == "window" && !item.window_title.empty()) {
        place = fmt::format("the window \"{}\"", item.window_title);
    } else if (item.scope_kind == "window" || item.scope_kind == "application") {
        place = !item.application_name.empty() ? item.application_name
                : !item.application.empty()    ? item.application
                                               : "one program";
    }
    if (!place.empty()) {
        item.warnings.push_back(fmt::format(
            "Dragon limited this to {}. Marrowtindle has no per-program commands, so it would work "
            "everywhere. It is not ticked by default.",
            place));
        // The item stays Ready and can still be ticked by hand; it just is not chosen for the
        // user, as it would work in more places than before.
        item.default_selected = false;
    } else {
        item.default_selected = item.enabled && !item.review_first;
    }
}

DragonImportItem convert_one(const DragonCommand& command, std::uint64_t id, Registers& registers) {
    DragonImportItem item{
        .id = id,
        .name = command.name,
        .group = command.group,
        .description = command.description,
        .scope_kind = command.scope_kind,
        .application = command.application,
        .application_name = command.application_name,
        .window_title = command.window_title,
        .dragon_type = command.type,
        .type_label = type_label(command.type),
        .enabled = command.enabled,
    };
    // The first test that applies gives the reason. A script with a command state is thus refused
    // for its type, the obstacle that no change of state would remove.
    if (auto refusal = type_refusal(command.type)) {
        refuse(item, std::move(*refusal));
    } else if (!base::text::trim_white_space(command.states).empty()) {
        refuse(item, "This command only works in a certain Dragon mode (a command state). Marrowtindle "
                     "has no modes.");
    } else if (uses_list(command.name)) {
        refuse(item, "The command name uses a Dragon list, a word in square brackets that stands for "
                     "several choices. A Marrowtindle command is one fixed phrase.");
    } else if (command.type == "DVC_SCRIPT") {
        convert_step_by_step(command, item, registers);
    } else {
        convert_auto_text(command, item, registers);
    }
    if (item.status == DragonItemStatus::Ready) {
        finish_ready(item);
    } else {
        // Keeps the rule that an item which is not Ready has no target, draft, warnings or tick,
        // however far its conversion got.
        item.target = DragonItemTarget::None;
        item.warnings.clear();
        item.default_selected = false;
        item.review_first = false;
        item.shortcut.reset();
        item.command.reset();
    }
    return item;
}

}  // namespace

// Stops at the first query that fails. A partial list would let the import take names that are
// already in use.
std::expected<ExistingNames, std::string> load_existing_names(Database& database) {
    auto failure = [](std::string_view error) {
        return std::unexpected(fmt::format("Could not read your shortcuts and commands: {}", error));
    };
    ExistingNames names;
    auto spoken = shortcuts::spoken_names_in_use(database);
    if (!spoken) return failure(spoken.error());
    names.spoken_names = std::move(*spoken);
    auto commands = load_voice_command_rows(database);
    if (!commands) return failure(commands.error().text());
    // Put in the same normal form the conversion uses for its keys; compared as stored, two
    // spellings of one phrase would not meet.
    for (const auto& command : *commands) names.phrases.push_back(normalized_phrase_text(command.phrase));
    auto triggers = load_snippet_triggers(database);
    if (!triggers) return failure(triggers.error().text());
    // Lower-cased to match the lookups in make_dragon_trigger.
    for (const auto& trigger : *triggers) names.triggers.insert(base::text::to_lower(trigger));
    return names;
}

std::vector<DragonImportItem> convert_dragon_commands(const std::vector<DragonCommand>& commands,
                                                      const ExistingNames& existing) {
    // Works on copies, so the caller's names stay as they were and a second run over the same
    // input gives the same items.
    Registers registers{
        .spoken_names = Names(existing.spoken_names.begin(), existing.spoken_names.end()),
        .phrases = Names(existing.phrases.begin(), existing.phrases.end()),
        .triggers = existing.triggers,
    };
    std::vector<DragonImportItem> items;
    items.reserve(commands.size());
    // The id is the command's position in the list, so it can be used to find the source command
    // again.
    for (std::size_t i = 0; i < commands.size(); ++i) items.push_back(convert_one(commands[i], i, registers));
    return items;
}

// The register must hold lower-cased triggers. Both the search and the new entry are lower-cased,
// so triggers that differ only in case are treated as equal.
std::string make_dragon_trigger(std::string_view name, std::unordered_set<std::string>& register_) {
    std::string trigger = "/";
    std::size_t trigger_chars = 1;
    for (const std::string& word : base::text::lowercase_words(name)) {
        const std::string_view piece = base::truncate_chars(word, kTriggerWordChars);
        // Length with the next word and its hyphen, which the first word does not need. After
        // "/insert-my-long-office" (22), "address" makes 22 + 1 + 7 = 30 and fits; "paragraph"
        // would make 30 + 1 + 9 = 40 and does not.
        const std::size_t n =
            trigger_chars + (trigger_chars > 1 ? 1 : 0) + base::text::char_count(word);
        // The first word is taken whatever its length, cut to 24 characters, so a long one still
        // gives a usable trigger: 40 letters become "/" and 24 of them.
        if (n <= kTriggerChars || trigger_chars == 1) {
            if (trigger_chars > 1) {
                trigger += '-';
                ++trigger_chars;
            }
            trigger += piece;
            trigger_chars += base::text::char_count(piece);
            continue;
        }
        // Stops at the first word that does not fit. Going on to a shorter one would leave a gap
        // in the middle of the name.
        break;
    }
    std::string candidate = trigger;
    // Counts from 2, as the plain trigger is the first: "/my-address", "/my-address-2",
    // "/my-address-3". Each try starts again from the plain trigger, so the numbers do not pile
    // up.
    for (std::uint64_t counter = 2; register_.contains(base::text::to_lower(candidate));
         ++counter) {
        candidate = fmt::format("{}-{}", trigger, counter);
    }
    register_.insert(base::text::to_lower(candidate));
    return candidate;
}

}  // namespace mt::services::dragon
