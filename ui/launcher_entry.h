// The window's entry on the desktop's task bar or dock, through the launcher
// entry interface that KDE Plasma, the GNOME and Ubuntu docks and others read.
#pragma once

#include <QString>
#include <memory>
#include <thread>

namespace orvane::ui {

// "application://<desktop file>", naming the installed desktop file the
// application was given (QGuiApplication::desktopFileName); empty without one.
QString LauncherAppUri();

// Shows progress on the entry over a session bus connection of its own, made
// and used on a thread of its own: a bus that is slow or hung never holds up
// the caller, and only the latest progress waits to be sent. Nothing is sent
// without a session bus address (libdbus would try to start a bus of its own)
// or a desktop file name. A bus that is not up within five seconds,
// or that goes away, gets no more updates from this entry.
class LauncherEntry {
  public:
    LauncherEntry();
    // Gives the last update half a second to go out, then returns whatever
    // the bus does; a thread still busy then is left to end on its own.
    ~LauncherEntry();
    LauncherEntry(const LauncherEntry&) = delete;
    LauncherEntry& operator=(const LauncherEntry&) = delete;

    // Shows progress (0..1) on the entry, or hides it. Never waits on the
    // bus: the first call starts the connection, later ones replace what is
    // not yet sent.
    void Publish(double progress, bool visible);

  private:
    struct Channel;
    bool Start();

    // Shared with the thread, which may outlive the entry.
    std::shared_ptr<Channel> m_channel;
    std::thread m_thread;
};

}  // namespace orvane::ui
