/*
 * Passes each pause, silent ones included, to the sink, but logs only tones.
 */
#include "platform/host/host_sound.h"

namespace zub::host {

void SpeakerLog::Advance(std::uint64_t start_ms, std::uint32_t length_ms) {
  if (sink_ != nullptr) sink_->Render(hz_, length_ms);
  if (hz_ != 0) tones_.push_back(ToneSpan{start_ms, length_ms, hz_});
}

}  // namespace zub::host
