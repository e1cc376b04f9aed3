/*
 * Holds two process-wide cells, the recorder slot and the status of the device in use, each
 * created on first use. They are guarded separately, so a reader can see one changed before the
 * other.
 */
#include "services/audio/active_recorder.h"

namespace mt::services::audio {
namespace {

base::Guarded<AudioInputStatus>& status_cell() {
    static base::Guarded<AudioInputStatus> cell;
    return cell;
}

}  // namespace

RecorderSlot& active_recorder() {
    static RecorderSlot slot;
    return slot;
}

void set_audio_input_status(const AudioRecorder& recorder) {
    status_cell().set({recorder.device_name, recorder.missing_device});
}

AudioInputStatus audio_input_status() { return status_cell().get(); }

void reset_audio_input_status() { status_cell().set({}); }

}  // namespace mt::services::audio
