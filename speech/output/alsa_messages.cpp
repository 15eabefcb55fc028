#include "speech/output/alsa_messages.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace orvane {

namespace {

// alsa-lib's snd_lib_error_handler_t and snd_lib_error_set_handler. Looked up
// at run time: libasound is there only as pcaudiolib's own dependency, and
// Orvane builds without its headers.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

bool AudioDebugRequested() {
    const char* value = std::getenv("ORVANE_AUDIO_DEBUG");
    return value != nullptr && *value != '\0';
}

}  // namespace

void QuietAlsaMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (AudioDebugRequested()) return;
        auto* setHandler =
            reinterpret_cast<AlsaSetErrorHandler>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"));
        if (setHandler != nullptr) setHandler(IgnoreAlsaError);
    });
}

}  // namespace orvane
