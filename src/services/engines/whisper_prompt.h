#pragma once
// The initial prompt of a Whisper decode: the text that primes the decoder with the names and
// terms the user is likely to say, fitted to a character budget.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services {

class Database;

// Begins every prompt-term text of the dictionary and of the edition; its exact 217 bytes are
// how a prompt-term text is recognised as built by the program.
inline constexpr std::string_view BUILTIN_PROMPT_NAMES =
    "Marrowtindle, Nuance, Dragon, DAX Copilot, Microsoft, Google, Apple, Amazon, OpenAI, "
    "ChatGPT, Anthropic, Claude, Meta, Siri, Alexa, Cortana, WhatsApp, LinkedIn, YouTube, "
    "GitHub, Copilot, HIPAA, GDPR, Whisper, GPT, LLM";
static_assert(BUILTIN_PROMPT_NAMES.size() == 217);

// Keeps whole items from the front of a comma list within `budget` characters.
std::string fit_term_list(std::string_view text, std::size_t budget);

// How many tokens of a prompt the model takes, and how a text is counted in its vocabulary.
struct PromptTokenLimit {
    std::size_t limit = 0;
    std::function<std::size_t(std::string_view)> count;
};

// `terms` (a comma list whose front matters most), then a space and `tail` when there is one,
// cut so that the model takes all of it: whole items leave the end of the list until the count
// is within the limit; the tail stays whole. None when nothing is left.
std::optional<std::string> fit_prompt_to_tokens(std::string_view terms, std::string_view tail,
                                                const PromptTokenLimit& tokens);

// The fitted base followed by the trimmed last `tail_length` characters of the context (the
// tail is not counted against the budget); cut to the model's tokens when `tokens` is given.
std::optional<std::string> prompt_with_context(std::optional<std::string_view> base,
                                               std::optional<std::string_view> context,
                                               std::size_t budget, std::size_t tail_length,
                                               const PromptTokenLimit* tokens = nullptr);

// The prompt before fitting. A large model gets the dictionary's text unchanged; a small one
// gets the built-in names and as many edition terms as fit before the user's own terms.
std::optional<std::string> build_engine_prompt(bool small_model,
                                               const std::optional<std::string>& prompt_terms,
                                               std::size_t budget);

// The process-wide edition prompt-term text (absent until the first load_prompt_terms).
std::optional<std::string> edition_prompt_terms();
void replace_edition_prompt_terms(std::optional<std::string> terms);

// The fields of a dictionary term the prompt needs.
struct PromptDictionaryTerm {
    std::string id;
    std::string term;
    bool use_in_prompt = false;
    std::vector<std::string> alternatives;  // a term with mis-hearings ranks higher
};

// The neighbours load_prompt_terms reads through: the database's active-term listing and the
// correction subsystem's prompt builder. Only the listed terms whose prompt flag is set count,
// so the listing may leave the others out.
struct PromptTermSources {
    std::function<std::expected<std::vector<PromptDictionaryTerm>, std::string>(Database&)> list_active_terms;
    std::function<std::string(const std::vector<PromptDictionaryTerm>&)> build_recognition_prompt;
};

// Rebuilds the edition prompt terms from the database and answers the prompt-term text for
// set_prompt_terms. The caller holds the connection locked.
std::expected<std::string, std::string> load_prompt_terms(Database& database, const PromptTermSources& sources);

}  // namespace mt::services
