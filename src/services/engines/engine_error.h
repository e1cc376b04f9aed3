#pragma once
// The Whisper engine's own error; its display form is the text the interface answers.

#include <string>
#include <utility>

#include <fmt/format.h>

namespace mt::services {

struct EngineError {
    enum class Kind { ModelLoad, Transcription, InvalidAudio, NotInitialized };
    Kind kind;
    std::string message;  // empty for NotInitialized

    static EngineError model_load(std::string m) { return {Kind::ModelLoad, std::move(m)}; }
    static EngineError transcription(std::string m) { return {Kind::Transcription, std::move(m)}; }

    std::string display() const {
        switch (kind) {
            case Kind::ModelLoad: return fmt::format("Failed to load model: {}", message);
            case Kind::Transcription: return fmt::format("Transcription failed: {}", message);
            case Kind::InvalidAudio: return fmt::format("Invalid audio format: {}", message);
            case Kind::NotInitialized: break;
        }
        return "Model not initialized";
    }
};

}  // namespace mt::services
