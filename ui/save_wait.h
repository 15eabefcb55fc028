// Waiting for the engine to finish a save without the window looking hung:
// it keeps painting, its controls take no input, and a close request (close
// box, the window manager's close, the system menu, Escape) asks whether to
// stop the save and quit.
#pragma once

#include "speech/speech_engine.h"

class QMenu;
class QWidget;

namespace orvane::ui {

class IDialogs;

struct SaveWaitResult {
    HRESULT status = S_OK;  // the engine's verdict on the render
    bool quit = false;      // the user stopped the save to leave the program
};

// Blocks until the engine has rendered everything queued. The question goes
// through dialogs; a Yes purges the engine at once. systemMenu, if given,
// stays reachable from the window's context menu.
SaveWaitResult WaitForSave(QWidget& window, ISpVoice& engine, IDialogs& dialogs, QMenu* systemMenu);

}  // namespace orvane::ui
