// Makes the eSpeak NG engine the program's speech engine.
#pragma once

namespace orvane::espeak {

// Registers SpVoice, SpObjectTokenCategory, SpObjectToken and SpStream in the
// class factory, and a runtime shutdown hook that stops every engine (worker
// threads, helper processes) and forgets the voice list.
void RegisterEngineClasses();

}  // namespace orvane::espeak
