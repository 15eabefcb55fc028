// F1: ask the help viewer for a window's topic; the help file sits beside the
// program, named after it with the extension ".hlp". None ships, so the
// request fails and says so.
#pragma once

class QWidget;

namespace orvane::ui {

class IDialogs;

inline constexpr char kHelpFailedMessage[] = "启动帮助失败。";

// False when there is no help file or no viewer takes it.
bool LaunchHelp(unsigned context);

// Help for the window made from template templateId; failure shows a box
// owned by window.
void RequestHelp(QWidget* window, int templateId, IDialogs& dialogs);

// Binds F1 in window to RequestHelp.
void InstallHelpKey(QWidget* window, int templateId, IDialogs& dialogs);

}  // namespace orvane::ui
