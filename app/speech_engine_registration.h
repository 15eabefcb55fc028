// The one place where the program's speech engine classes are registered
// with the class factory, before the speech runtime starts.
#pragma once

namespace orvane {

void RegisterSpeechEngine();

}  // namespace orvane
