// The two outputs a voice speaks into besides its own default: the default
// audio device as its category names it, and a WAV file.
#pragma once

#include <memory>
#include <string>

#include "speech/speech_engine.h"
#include "speech/status.h"
#include "speech/stream_format.h"

namespace orvane {

// The audio-output category's default device; any failure on the way is
// returned and `audio` left empty.
HRESULT CreateDefaultAudioOutput(std::shared_ptr<ISpAudio>* audio);

// A file stream bound to `path` (the file system's bytes), created or
// truncated, in `format`; on failure nothing is returned.
HRESULT BindFileStream(const std::string& path, const StreamFormat& format,
                       std::shared_ptr<ISpStream>* file);

}  // namespace orvane
