/*
 * Runs a take's live preview as a chain of ticks. Each tick feeds new samples to the streaming
 * engine, if there is one, then has a window of the open audio prepared and acts on the decision
 * that comes back: wait, drop audio, show a tail or commit a phrase. Drop and Commit move
 * window_start_ forward, and Commit also extends committed_text_. Slow work runs on the blocking
 * pool, and the next tick is scheduled only when its result is handled; the window decode alone
 * runs beside the ticks. The chain ends when a tick finds the take stopped or replaced.
 */
#include "services/live_words/streaming_loop.h"

#include "base/logging.h"
#include "services/audio/preview_text.h"
#include "services/cleanup/punctuation_capitals.h"
#include "services/cleanup/spoken_punctuation.h"
#include "services/engines/speech_engine.h"
#include "services/live_words/live_text_ops.h"
#include "services/live_words/phrase_cleanup.h"
#include "services/live_words/preview_window_decode.h"
#include "services/live_words/streaming_feed.h"
#include "base/text/unicode.h"

#include <algorithm>

namespace mt::services::live_words {
namespace {

constexpr std::string_view kStreamingLoopLogTarget = "marrowtindle_lib::services::live_words";
constexpr std::string_view kWordStartMark = "\xE2\x96\x81";  // U+2581
constexpr std::size_t kContextChars = 200;
using audio::CommitDecision;

std::string_view decision_name(CommitDecision d) {
    switch (d) {
        case CommitDecision::Wait: return "Wait";
        case CommitDecision::Drop: return "Drop";
        case CommitDecision::Tail: return "Tail";
        case CommitDecision::Commit: return "Commit";
    }
    return "Wait";
}

// The last `count` characters of a text.
std::string_view last_chars(std::string_view text, std::size_t count) {
    // Steps back by whole decoded characters, so the cut does not fall inside one.
    std::size_t start = text.size();
    for (std::size_t seen = 0; start > 0 && seen < count; ++seen)
        start -= base::text::decode_before(text, start).size;
    return text.substr(start);
}

std::size_t word_count(std::string_view text) { return base::text::split_white_space(text).size(); }

// A decided window with the main engine's text when the decision needed it.
struct DecodedWindow {
    audio::LivePreviewResult preview;
    std::optional<std::string> text;
    std::uint64_t captured = 0;  // W
};

// Shared by the loop and the decode job. The job fills window.text and sets done last; the loop
// reads the window only after it has seen done.
struct PendingJob {
    std::atomic<bool> done{false};
    DecodedWindow window;
    std::chrono::steady_clock::time_point started;
};

// Kept alive only by its own callbacks, each of which holds a shared pointer to it. When a tick
// returns without scheduling another, the loop is released once the last callback is gone.
class StreamingLoop : public std::enable_shared_from_this<StreamingLoop> {
  public:
    StreamingLoop(StreamingLinks links, takes::StreamingStart start)
        : links_(std::move(links)), start_(std::move(start)) {}

    // Without live typing neither a correction context nor a stream is needed, so ticking starts
    // at once. Otherwise the first tick waits for both; if no stream opens, the early words come
    // from the main engine.
    void begin() {
        if (!start_.live_typing) {
            schedule_tick();
            return;
        }
        after_blocking(
            [self = shared_from_this()] { return self->links_.build_context(*self->start_.live_typing); },
            [](StreamingLoop& loop, std::shared_ptr<const correction::LivePhraseContext> context) {
                loop.context_ = std::move(context);
                loop.stream_ = loop.links_.open_stream(loop.start_.language);
                log::info(kStreamingLoopLogTarget,
                          "[LivePreview] live typing early words from the {} engine",
                          loop.stream_ ? "streaming" : "main");
                loop.schedule_tick();
            });
    }

  private:
    // Runs `job` on the blocking pool and `then` with its result as a task of the loop.
    template <class Job, class Then>
    void after_blocking(Job job, Then then) {
        // No tick is scheduled while a job started here runs, so the job may read members of the
        // loop without a race. A caller that also scheduled a tick would break that.
        links_.tasks->spawn_blocking([self = shared_from_this(), job = std::move(job),
                                      then = std::move(then)]() mutable {
            auto value = job();
            self->links_.tasks->spawn([self, then = std::move(then), value = std::move(value)]() mutable {
                then(*self, std::move(value));
            });
        });
    }

    bool should_stop() const {
        const auto& state = *links_.state;
        if (state.stop_requested->load()) return true;
        if (!*state.is_recording->lock()) return true;
        // Catches a new take that began between two ticks: the two flags then look like a running
        // take, but the counter has moved on.
        return state.take_counter->load() != start_.take_id;
    }

    bool types_live() const { return start_.live_typing.has_value(); }

    void schedule_tick() {
        links_.tasks->spawn_after(std::chrono::milliseconds(tick_pause_ms_),
                                  [self = shared_from_this()] { self->tick(); });
    }

    void tick() {
        if (should_stop()) {
            // The pending job ends on its own (a stop aborts its decode, which holds no engine the
            // finishing run needs); its result is dropped with this loop.
            log::debug(kStreamingLoopLogTarget, "[LivePreview] ended");
            return;
        }
        // A paused take keeps ticking but reads nothing, so both positions stay where they are and
        // the work resumes from there.
        if (links_.state->take_paused->load()) {
            schedule_tick();
            return;
        }
        sample_rate_ = *links_.state->capture_sample_rate->lock();
        feed_then_preview();
    }

    void feed_then_preview() {
        if (!stream_) {
            preview_jobs();
            return;
        }
        std::vector<float> copy;
        {
            // The lock is held only for the copy; the conversion and the engine's work happen on
            // the pool, so that recording is not held up.
            auto samples = links_.state->take_samples->lock();
            const std::uint64_t start = std::min<std::uint64_t>(fed_position_, samples->size());
            const std::uint64_t end = feed_end(start, samples->size(), sample_rate_);
            copy.assign(samples->begin() + std::ptrdiff_t(start), samples->begin() + std::ptrdiff_t(end));
            // Set to the end of what was copied, not to the end of the buffer: one or two samples
            // left over at 48 kHz go with the next feed.
            fed_position_ = end;
        }
        if (copy.empty()) {
            preview_jobs();
            return;
        }
        // The preview step follows only after the stream has accepted the samples, so the words
        // read from it include this feed.
        after_blocking(
            [stream = stream_, copy = std::move(copy), rate = sample_rate_] {
                const auto converted = to_16k(copy, rate);
                if (!converted.empty()) (void)stream->accept(converted);
                return true;
            },
            [](StreamingLoop& loop, bool) { loop.preview_jobs(); });
    }

    void preview_jobs() {
        // While a decode is running no second one is started, but the ticks go on, so the stream
        // keeps being fed and its early words keep being typed.
        if (pending_) {
            if (!pending_->done.load()) {
                if (types_live() && stream_) send_early_words();
                tick_pause_ms_ = kBusyTickMs;
                schedule_tick();
                return;
            }
            // Moving the job out empties pending_, which lets a later tick start the next window.
            auto job = std::move(pending_);
            handle_decoded(std::move(job->window), elapsed_ms_since(job->started));
            return;
        }
        std::vector<float> window = copy_window();
        if (window.empty()) {
            schedule_tick();
            return;
        }
        const auto started = links_.tasks->now();
        std::string context = audio::live_preview_text(last_chars(committed_text_, kContextChars));
        // Taken before the window is moved into the job below. after_preview needs it to turn a
        // cut in the prepared audio back into a capture position.
        const std::uint64_t captured = window.size();
        after_blocking(
            [self = shared_from_this(), window = std::move(window)] {
                return self->links_.preview_audio(window, self->sample_rate_, self->start_.system_recording,
                                                  self->stream_ != nullptr);
            },
            [started, captured, context = std::move(context)](StreamingLoop& loop,
                                                               audio::LivePreviewResult preview) mutable {
                loop.after_preview(std::move(preview), captured, started, std::move(context));
            });
    }

    // The open region's first 8 s, or 21 s once it has fallen behind by more than 8 s.
    std::vector<float> copy_window() {
        auto samples = links_.state->take_samples->lock();
        if (window_start_ >= samples->size()) return {};
        const std::uint64_t remaining = samples->size() - window_start_;
        const std::uint64_t eight = std::uint64_t(sample_rate_) * 8;
        // With 5 s open the window is those 5 s, with 12 s all 12, and with 30 s the first 21 s.
        const std::uint64_t length = std::min(remaining, remaining <= eight ? eight : std::uint64_t(sample_rate_) * 21);
        const auto from = samples->begin() + std::ptrdiff_t(window_start_);
        return {from, from + std::ptrdiff_t(length)};
    }

    void after_preview(audio::LivePreviewResult preview, std::uint64_t captured,
                       std::chrono::steady_clock::time_point started, std::string context) {
        // The window start has not moved, so a later tick tries the same audio again, together
        // with whatever was recorded since.
        if (preview.failed) {
            tick_pause_ms_ = adaptive_tick_ms(elapsed_ms_since(started));
            schedule_tick();
            return;
        }
        // Without prepared audio there is nothing to decode, and the decision is acted on at once.
        if (!preview.audio) {
            handle_decoded({std::move(preview), std::nullopt, captured}, elapsed_ms_since(started));
            return;
        }
        auto job = std::make_shared<PendingJob>();
        job->started = started;
        job->window.captured = captured;
        job->window.preview = std::move(preview);
        pending_ = job;
        // Only a phrase that will be committed during live typing is decoded with the committed
        // text as context; the others use the capped decode.
        const bool with_context = types_live() && job->window.preview.decision == CommitDecision::Commit;
        // The job holds the stop flag, the engine and its own record, but not the loop, so it can
        // finish after the loop has gone.
        links_.tasks->spawn_blocking([job, with_context, context = std::move(context),
                                      stop = links_.state->stop_requested, engine = links_.state->main_engine] {
            const auto& audio = *job->window.preview.audio;
            const Samples samples(audio.samples.data(), std::min(audio.decode_end, audio.samples.size()));
            job->window.text = decode_preview_window(samples, with_context, context, *stop, *engine);
            // Set even when the decode gave no text; otherwise the loop would wait for this job
            // until the take ends.
            job->done.store(true);
        });
        tick_pause_ms_ = kBusyTickMs;
        schedule_tick();
    }

    std::uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point started) const {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(links_.tasks->now() - started).count();
        return ms > 0 ? std::uint64_t(ms) : 0;
    }

    double seconds_at(std::uint64_t position) const {
        // The rate is 0 until a tick has read it; position 0.0 avoids a division by zero.
        return sample_rate_ == 0 ? 0.0 : double(position) / double(sample_rate_);
    }

    std::string corrected(std::string words) const {
        if (!context_) return words;
        return links_.correct_phrase(*context_, words);
    }

    void send(std::string_view base, std::string_view words) {
        if (!start_.live_typing) return;
        start_.live_typing->sender.send(compose_live_text(base, words));
    }

    // Types what the stream has heard since the window start after the settled base. Each call
    // sends the whole text again, so words the stream has changed its mind about are replaced.
    void send_early_words() {
        const std::string words = corrected(streamed_words_since(*stream_, seconds_at(window_start_)));
        if (!words.empty() && !should_stop()) send(typed_base_, words);
    }

    void handle_decoded(DecodedWindow window, std::uint64_t elapsed_ms) {
        const auto& preview = window.preview;
        // With a stream, a tail takes its words from there and can do without the main engine's
        // text. A commit needs that text in either case.
        const bool needs_text = preview.decision == CommitDecision::Commit ||
                                (preview.decision == CommitDecision::Tail && !stream_);
        // The window start stays put, so the audio is not lost but decoded again later. Past this
        // point window.text may be dereferenced wherever the main engine's text is used.
        if (needs_text && !window.text) {
            tick_pause_ms_ = adaptive_tick_ms(elapsed_ms);
            schedule_tick();
            return;
        }
        const std::uint64_t prepared = preview.prepared_length;
        switch (preview.decision) {
            case CommitDecision::Wait:
                tick_pause_ms_ = kFirstTickMs;
                break;
            case CommitDecision::Drop:
                // The cut counts prepared samples while window_start_ counts captured ones, hence
                // the conversion before adding.
                window_start_ += capture_position(preview.cut, prepared, window.captured);
                break;
            case CommitDecision::Tail:
                if (stream_) {
                    tail_from_stream();
                } else {
                    tail_from_main_engine(*window.text, elapsed_ms);
                }
                log_decoded(preview, elapsed_ms);
                break;
            case CommitDecision::Commit:
                commit(preview, window.captured, std::move(*window.text), elapsed_ms);
                return;  // the commit schedules the next tick after its clean-up
        }
        schedule_tick();
    }

    void log_decoded(const audio::LivePreviewResult& preview, std::uint64_t elapsed_ms) const {
        const std::string name = preview.decision == CommitDecision::Commit
                                     ? fmt::format("Commit({})", preview.cut)
                                     : std::string(decision_name(preview.decision));
        // The prepared audio is at 16 kHz: a length of 128000 is shown as 8.0s.
        log::debug(kStreamingLoopLogTarget, "[LivePreview] {} in {}ms ({:.1f}s window)", name,
                   elapsed_ms, double(preview.prepared_length) / 16000.0);
    }

    void tail_from_stream() {
        const std::string tail = corrected(streamed_words_since(*stream_, seconds_at(window_start_)));
        if (types_live() && !tail.empty() && !should_stop()) send(typed_base_, tail);
        tick_pause_ms_ = kBusyTickMs;
        show_preview(tail);
    }

    void tail_from_main_engine(const std::string& tail, std::uint64_t elapsed_ms) {
        if (types_live()) {
            auto fresh = text_words(tail);
            // Only words that two decodings in a row agree on are typed, because the end of a tail
            // still changes as audio arrives. After "we should meat" and "we should meet now", "we
            // should" is sent. The first tail after the start has nothing to agree with and types
            // nothing.
            const auto agreed = agreed_word_prefix(tail_words_, fresh);
            if (!agreed.empty() && !should_stop()) {
                send(typed_base_, corrected(join_words(agreed, 0, agreed.size())));
            }
            tail_words_ = std::move(fresh);
        }
        tick_pause_ms_ = adaptive_tick_ms(elapsed_ms);
        show_preview(tail);
    }

    // The streamed words of [window_start, new_start), without the words committed already.
    std::string streamed_between(std::uint64_t new_start) {
        const auto whole = text_words(streamed_words_since(*stream_, seconds_at(window_start_)));
        const auto after = word_count(streamed_words_since(*stream_, seconds_at(new_start)));
        // With 9 words since the window start and 4 of them since the new start, the first 5
        // belong to the phrase. If the later count is not smaller, the result is 0 rather than a
        // wrapped unsigned value.
        const std::size_t count = whole.size() > after ? whole.size() - after : 0;
        return drop_repeated_words(committed_text_, join_words(whole, 0, count));
    }

    void commit(const audio::LivePreviewResult& preview, std::uint64_t captured, std::string phrase,
                std::uint64_t elapsed_ms) {
        // Computed from the present window_start_, which moves only in finish; the stream lookups
        // before that still need the old start.
        const std::uint64_t new_start = window_start_ + capture_position(preview.cut, preview.prepared_length, captured);
        if (stream_) {
            const std::string streamed = streamed_between(new_start);
            // The streamed words for the same stretch serve as a check on the main engine. If it
            // lost the phrase, they replace its text, after the correction that early words get
            // too.
            if (main_engine_lost_phrase(phrase, streamed, committed_text_)) {
                log::debug(
                    kStreamingLoopLogTarget,
                    "[LivePreview] phrase: the main engine lost it ({} words back), kept the {} "
                    "streamed words",
                    word_count(phrase), word_count(streamed));
                phrase = corrected(streamed);
            }
        }
        std::string joined = append_phrase(committed_text_, phrase);
        // The last step of each commit, whether or not a clean-up ran. Committed text and window
        // start change together here, before the next tick is scheduled, so no tick sees one
        // without the other.
        auto finish = [preview, new_start, elapsed_ms](StreamingLoop& loop, std::string committed) {
            loop.committed_text_ = std::move(committed);
            loop.window_start_ = new_start;
            loop.tick_pause_ms_ = adaptive_tick_ms(elapsed_ms);
            loop.log_decoded(preview, elapsed_ms);
            loop.show_preview("");
            loop.schedule_tick();
        };
        // Without live typing no one needs the cleaned text, and after a stop nothing more is
        // typed, so the clean-up is skipped.
        if (!types_live() || should_stop()) {
            finish(*this, std::move(joined));
            return;
        }
        *links_.state->streamed_text->lock() = joined;
        // The text stored above covers the capture samples before this position, so the two belong
        // together.
        links_.state->streamed_samples->store(new_start);
        // The same block that clean_up_phrase will build again below. The slow clean-up runs on
        // the pool with this copy, and blocks_ is changed only back in the loop.
        const std::string block = append_phrase(blocks_.open_block, phrase);
        after_blocking(
            [self = shared_from_this(), block] { return self->links_.postprocess_phrase(block, *self->start_.live_typing); },
            [phrase = std::move(phrase), joined = std::move(joined), new_start, finish](
                StreamingLoop& loop, std::optional<std::string> cleaned) mutable {
                const std::string finished =
                    clean_up_phrase(loop.blocks_, phrase, [&](const std::string&) { return cleaned; });
                log::debug(kStreamingLoopLogTarget,
                           "[LivePreview] phrase: {} words decoded, finished text {} -> {} words",
                           word_count(phrase), word_count(loop.typed_base_), word_count(finished));
                // Checked again, as the take may have stopped during the clean-up. An empty
                // finished text is not sent, and typed_base_ then keeps its old value.
                if (!base::text::trim_white_space(finished).empty() && !loop.should_stop()) {
                    loop.send_after_commit(finished, joined, phrase, new_start);
                }
                finish(loop, std::move(joined));
            });
    }

    void send_after_commit(const std::string& finished, const std::string& joined, const std::string& phrase,
                           std::uint64_t new_start) {
        const std::size_t phrase_words = word_count(phrase);
        // The last tail also covered the words just committed, so as many words as the phrase has
        // are taken off its front. Of 7 tail words and a phrase of 5, the last 2 remain; a longer
        // phrase leaves none.
        std::vector<std::string> rest(tail_words_.begin() + std::ptrdiff_t(std::min(phrase_words, tail_words_.size())),
                                      tail_words_.end());
        // The last remaining word is held back, as it may have been cut off by the end of the
        // audio: of 2 words, 1 is typed.
        std::string early = stream_ ? streamed_words_since(*stream_, seconds_at(new_start))
                                    : join_words(rest, 0, rest.empty() ? 0 : rest.size() - 1);
        early = corrected(std::move(early));
        // The text goes on after the base, so a closing mark set by the clean-up would stand in
        // the middle of a sentence. It stays if the speaker said it, which the raw joined text
        // shows.
        std::string base = strip_trailing_marks(finished, joined);
        send(base, early);
        // Kept with its last word, so the next tail is compared with all the words after the
        // committed phrase.
        tail_words_ = std::move(rest);
        typed_base_ = std::move(base);
    }

    // Builds the shown text from committed_text_ and the tail, not from the cleaned text that is
    // typed. An empty tail shows the committed text alone, as after a commit.
    void show_preview(std::string_view tail) {
        const std::string raw =
            tail.empty() ? committed_text_
                         : append_phrase(strip_trailing_marks(committed_text_, committed_text_),
                                         drop_repeated_words(committed_text_, tail));
        std::string shown = cleanup::convert_spoken_punctuation(raw);
        if (links_.state->auto_punctuate->load()) {
            shown = cleanup::clean_punctuation_and_capitals(shown, start_.english);
        }
        // The raw text is the reference, since the spoken punctuation words have already become
        // marks in shown.
        std::string preview = strip_trailing_marks(shown, raw);
        // An unchanged preview is not sent again, which spares the listeners an event at each
        // quiet tick.
        if (preview.empty() || preview == shown_preview_ || should_stop()) return;
        links_.emit("partial-transcription", preview);
        links_.emit("overlay-preview", preview);
        shown_preview_ = std::move(preview);
    }

    StreamingLinks links_;
    takes::StreamingStart start_;
    std::uint32_t sample_rate_ = 0;
    // The next capture sample the stream has not been given; it runs ahead of window_start_, as
    // audio is fed before it is committed.
    std::uint64_t fed_position_ = 0;
    // The first capture sample that is neither committed nor dropped.
    std::uint64_t window_start_ = 0;
    std::string committed_text_;
    std::string shown_preview_;
    std::uint64_t tick_pause_ms_ = kFirstTickMs;
    // The cleaned text of the commits so far, without its unspoken closing marks; early words are
    // sent after it.
    std::string typed_base_;
    PhraseBlocks blocks_;
    // The words of the last main-engine tail, compared with the next one. With a stream this list
    // stays empty.
    std::vector<std::string> tail_words_;
    std::shared_ptr<const correction::LivePhraseContext> context_;
    std::shared_ptr<LiveStream> stream_;
    std::shared_ptr<PendingJob> pending_;
};

}  // namespace

std::uint64_t adaptive_tick_ms(std::uint64_t elapsed_ms) {
    // A quarter of the time the work took, within limits: 2000 ms gives a pause of 500, 400 ms
    // gives 250, and 8000 ms gives 1000.
    return std::clamp<std::uint64_t>(elapsed_ms / 4, 250, 1000);
}

// Starts at the first token that both begins a word and starts at or after `seconds`, then takes
// all that follow. With " me" at 1.8, "eting" at 2.1 and " now" at 2.4, asking from 2.0 gives
// "now", not the rest of a word begun earlier.
std::string streamed_words_since(LiveStream& stream, double seconds) {
    const auto result = stream.result();
    if (!result) return {};
    std::string joined;
    bool taking = false;
    for (std::size_t i = 0; i < result->tokens.size(); ++i) {
        std::string token = base::text::to_valid_utf8(result->tokens[i]);
        // The mark becomes a space, which both separates the joined words and serves as the
        // word-start test below.
        for (auto at = token.find(kWordStartMark); at != std::string::npos; at = token.find(kWordStartMark, at + 1)) {
            token.replace(at, kWordStartMark.size(), " ");
        }
        // A token without a time counts as 0.0, so it can begin the words only when they are asked
        // for from the very start.
        const double start = i < result->token_start_secs.size() ? result->token_start_secs[i] : 0.0;
        if (!taking) taking = start >= seconds && token.starts_with(' ');
        if (taking) joined += token;
    }
    std::string words(base::text::trim_white_space(joined));
    return stream.lower_case() ? base::text::to_lower(words) : words;
}

void run_streaming_transcription(StreamingLinks links, takes::StreamingStart start) {
    // The local pointer is gone when this returns; the callbacks scheduled by begin keep the loop
    // alive. It has to be made as a shared pointer, because begin calls shared_from_this.
    std::make_shared<StreamingLoop>(std::move(links), std::move(start))->begin();
}

}  // namespace mt::services::live_words
