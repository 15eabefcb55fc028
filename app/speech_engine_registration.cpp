/*
 * Binds the program's registration step to the eSpeak engine classes.
 */
#include "app/speech_engine_registration.h"

#include "speech/espeak/register.h"

namespace orvane {

void RegisterSpeechEngine() { espeak::RegisterEngineClasses(); }

}  // namespace orvane
