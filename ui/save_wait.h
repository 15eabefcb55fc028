// Waiting for the engine to finish a save without the window looking hung:
// it keeps painting, takes no input, and a close request waits for the end.
#pragma once

#include "speech/speech_engine.h"

class QWidget;

namespace orvane::ui {

// Blocks until the engine has rendered everything queued and returns its
// status. Meanwhile the window repaints; user input is held back, and a
// close request is put off until the wait is over.
HRESULT WaitUntilDoneKeepingWindowPainted(QWidget& window, ISpVoice& engine);

}  // namespace orvane::ui
