/*
 * Puts an engine's stream behind the `LiveStream` interface, passing samples and results straight
 * through. Opening takes the cached engine first and then a stream on it; null stands for a
 * failure of either step, without telling which.
 */
#include "services/live_words/live_stream.h"

namespace mt::services::live_words {
namespace {

class CachedEngineStream final : public LiveStream {
  public:
    explicit CachedEngineStream(std::unique_ptr<StreamingStream> stream) : stream_(std::move(stream)) {}
    std::expected<void, std::string> accept(std::span<const float> samples) override {
        return stream_->accept(samples);
    }
    std::expected<platform::OnlineResult, std::string> result() override { return stream_->result(); }
    // No streaming model row asks for its text in lower case.
    bool lower_case() const override { return false; }

  private:
    std::unique_ptr<StreamingStream> stream_;
};

}  // namespace

std::shared_ptr<LiveStream> open_cached_live_stream(std::string_view language) {
    auto engine = cached_streaming_engine(language);
    if (!engine) return nullptr;
    // The engine handle is handed over here, so this function keeps none afterwards.
    auto stream = StreamingStream::open(std::move(engine));
    if (!stream) return nullptr;
    return std::make_shared<CachedEngineStream>(std::move(*stream));
}

}  // namespace mt::services::live_words
