#include "app/speech_engine_registration.h"

namespace orvane {

void RegisterSpeechEngine() {}

}  // namespace orvane
