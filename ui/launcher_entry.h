// The window's entry on the desktop's task bar or dock, through the launcher
// entry interface that KDE Plasma, the GNOME and Ubuntu docks and others read.
#pragma once

#include <QString>

namespace orvane::ui {

// "application://<desktop file>", naming the installed desktop file the
// application was given (QGuiApplication::desktopFileName); empty without one.
QString LauncherAppUri();

// Shows progress (0..1) on the entry, or hides it. Does nothing without a
// session bus or a desktop file name.
void PublishLauncherProgress(double progress, bool visible);

}  // namespace orvane::ui
