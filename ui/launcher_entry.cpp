#include "ui/launcher_entry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>

namespace orvane::ui {

QString LauncherAppUri() {
    const QString name = QGuiApplication::desktopFileName();
    if (name.isEmpty()) return {};
    return QStringLiteral("application://") + name + QStringLiteral(".desktop");
}

void PublishLauncherProgress(double progress, bool visible) {
    const QString appUri = LauncherAppUri();
    if (appUri.isEmpty()) return;
    // Without a session, libdbus would try to autolaunch a bus of its own.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/orvane"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    const QVariantMap properties{{QStringLiteral("progress"), progress},
                                 {QStringLiteral("progress-visible"), visible}};
    update << appUri << properties;
    bus.send(update);
}

}  // namespace orvane::ui
