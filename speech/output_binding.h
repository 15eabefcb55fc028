// The two outputs a voice speaks into besides its own default: the default
// audio device as its category names it, and a sound file.
#pragma once

#include <memory>
#include <string>

#include "speech/file_kind.h"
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

// The same for a file of `kind`: a WAV file exactly as above, a compressed
// kind through the encoding stream class with `tags`. `written` (may be null)
// gets the rate the file holds, which Opus may have had to raise.
HRESULT BindFileStream(const std::string& path, const StreamFormat& format, FileKind kind,
                       const FileTags& tags, std::shared_ptr<ISpStream>* file,
                       std::uint32_t* writtenRate);

}  // namespace orvane
