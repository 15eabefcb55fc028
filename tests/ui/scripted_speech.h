// A scripted engine with one voice in the class factory, so the window's
// speech set-up succeeds as it opens. Declare it before the window.
#pragma once

#include "tests/support/scripted_engine.h"

namespace orvane::ui::testing {

struct ScriptedSpeech {
    ScriptedSpeech() {
        engine.AddVoice({u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens\\zh",
                         {{u"804", u"中文女声"}, {u"409", u"Chinese female"}},
                         u"Chinese"});
        registration = engine.Register();
    }

    orvane::scripted::ScriptedEngine engine;
    orvane::scripted::ScriptedEngine::Registration registration;
};

}  // namespace orvane::ui::testing
