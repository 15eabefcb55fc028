// ALSA's library prints its own error lines ("ALSA lib pcm.c:... Unknown PCM
// default") on stderr while pcaudiolib probes for a device. A desktop program
// started with no sound server or card would fill the terminal with them; the
// failure itself reaches the user as a status. Setting ORVANE_AUDIO_DEBUG
// keeps ALSA's printing for diagnosis.
#pragma once

namespace orvane {

// Silences ALSA's error printing for the rest of the process, unless
// ORVANE_AUDIO_DEBUG is set. Safe to call from any thread, any number of times.
void QuietAlsaMessages();

}  // namespace orvane
