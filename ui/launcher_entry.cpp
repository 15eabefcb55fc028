#include "ui/launcher_entry.h"

#include <dbus/dbus.h>

#include <QGuiApplication>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orvane::ui {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 5s;
constexpr auto kFarewell = 500ms;
// The longest one wait on the socket lasts, so a closing entry is seen soon.
constexpr int kPollMs = 50;
// The thread takes this much past the farewell at most (two waits and the close).
constexpr auto kFarewellSlack = 200ms;

constexpr char kEntryPath[] = "/com/canonical/unity/launcherentry/orvane";
constexpr char kEntryInterface[] = "com.canonical.Unity.LauncherEntry";

struct Progress {
    double fraction = 0.0;
    bool visible = false;
};

struct ConnectionCloser {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

struct PendingUnref {
    void operator()(DBusPendingCall* pending) const { dbus_pending_call_unref(pending); }
};
using PendingCall = std::unique_ptr<DBusPendingCall, PendingUnref>;

// Runs libdbus's I/O, waiting on the socket for at most timeoutMs; false once
// the bus has gone away.
bool Pump(DBusConnection* connection, int timeoutMs) {
    return dbus_connection_read_write_dispatch(connection, timeoutMs) != 0;
}

// Authenticates and says Hello, as dbus_bus_register does, but waits on the
// socket in short steps against a deadline of our own: libdbus's own timeout
// does not cover the authentication a hung bus never answers.
template <typename StopAsked>
Connection OpenBus(const std::string& address, Clock::time_point deadline, StopAsked stopAsked) {
    DBusError error;
    dbus_error_init(&error);
    Connection connection(dbus_connection_open_private(address.c_str(), &error));
    dbus_error_free(&error);
    if (!connection) return {};
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);

    const Message hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                     DBUS_INTERFACE_DBUS, "Hello"));
    DBusPendingCall* sent = nullptr;
    if (!hello ||
        !dbus_connection_send_with_reply(connection.get(), hello.get(), &sent,
                                         DBUS_TIMEOUT_INFINITE) ||
        sent == nullptr) {
        return {};
    }
    const PendingCall pending(sent);
    while (!dbus_pending_call_get_completed(pending.get())) {
        if (Clock::now() >= deadline || stopAsked()) return {};
        if (!Pump(connection.get(), kPollMs)) return {};
    }
    const Message reply(dbus_pending_call_steal_reply(pending.get()));
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return {};
    return connection;
}

bool AppendUpdate(DBusMessage* message, const std::string& appUri, Progress progress) {
    const char* uri = appUri.c_str();
    DBusMessageIter args;
    DBusMessageIter properties;
    dbus_message_iter_init_append(message, &args);
    if (!dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &uri) ||
        !dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &properties)) {
        return false;
    }
    const dbus_bool_t visible = progress.visible ? TRUE : FALSE;
    const auto appendEntry = [&properties](const char* key, int type, const char* signature,
                                           const void* value) {
        DBusMessageIter entry;
        DBusMessageIter variant;
        return dbus_message_iter_open_container(&properties, DBUS_TYPE_DICT_ENTRY, nullptr,
                                                &entry) &&
               dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key) &&
               dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant) &&
               dbus_message_iter_append_basic(&variant, type, value) &&
               dbus_message_iter_close_container(&entry, &variant) &&
               dbus_message_iter_close_container(&properties, &entry);
    };
    return appendEntry("progress", DBUS_TYPE_DOUBLE, DBUS_TYPE_DOUBLE_AS_STRING,
                       &progress.fraction) &&
           appendEntry("progress-visible", DBUS_TYPE_BOOLEAN, DBUS_TYPE_BOOLEAN_AS_STRING,
                       &visible) &&
           dbus_message_iter_close_container(&args, &properties);
}

bool QueueUpdate(DBusConnection* connection, const std::string& appUri, Progress progress) {
    const Message update(dbus_message_new_signal(kEntryPath, kEntryInterface, "Update"));
    return update && AppendUpdate(update.get(), appUri, progress) &&
           dbus_connection_send(connection, update.get(), nullptr);
}

}  // namespace

// What the window's thread and the bus thread share. Nobody holds the lock
// while waiting on the bus.
struct LauncherEntry::Channel {
    std::string address;
    std::string appUri;

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Progress> latest;  // the one update not yet handed to libdbus
    bool closing = false;
    bool gone = false;  // the bus never came up, or went away
    bool ended = false;

    void Run() {
        Serve();
        {
            const std::lock_guard lock(mutex);
            ended = true;
        }
        changed.notify_all();
    }

  private:
    void Serve() {
        const Connection connection = OpenBus(address, Clock::now() + kConnectTimeout, [this] {
            const std::lock_guard lock(mutex);
            return closing;
        });
        if (!connection) return MarkGone();
        std::optional<Clock::time_point> farewellEnd;
        for (;;) {
            // One update at a time is on its way; the rest wait as the latest only.
            bool sending = dbus_connection_has_messages_to_send(connection.get()) != 0;
            std::optional<Progress> next;
            {
                std::unique_lock lock(mutex);
                if (!sending) {
                    changed.wait(lock, [this] { return latest || closing; });
                    next = std::exchange(latest, std::nullopt);
                }
                if (closing && !farewellEnd) farewellEnd = Clock::now() + kFarewell;
            }
            if (next) {
                if (!QueueUpdate(connection.get(), appUri, *next)) return MarkGone();
                sending = true;
            }
            if (farewellEnd && (!sending || Clock::now() >= *farewellEnd)) return;
            if (!Pump(connection.get(), sending ? kPollMs : 0)) return MarkGone();
        }
    }

    void MarkGone() {
        const std::lock_guard lock(mutex);
        gone = true;
        latest.reset();
    }
};

QString LauncherAppUri() {
    const QString name = QGuiApplication::desktopFileName();
    if (name.isEmpty()) return {};
    return QStringLiteral("application://") + name + QStringLiteral(".desktop");
}

LauncherEntry::LauncherEntry() = default;

LauncherEntry::~LauncherEntry() {
    if (!m_channel) return;
    std::unique_lock lock(m_channel->mutex);
    m_channel->closing = true;
    m_channel->changed.notify_all();
    const bool ended = m_channel->changed.wait_for(lock, kFarewell + kFarewellSlack,
                                                   [this] { return m_channel->ended; });
    lock.unlock();
    // A thread still in a connect the bus never completes is let go; it holds
    // its own share of the channel and ends when the connect does, or with
    // the process.
    if (ended) {
        m_thread.join();
    } else {
        m_thread.detach();
    }
}

bool LauncherEntry::Start() {
    const QString appUri = LauncherAppUri();
    // Without a session, libdbus would try to autolaunch a bus of its own.
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (appUri.isEmpty() || address.isEmpty()) return false;
    if (!dbus_threads_init_default()) return false;
    m_channel = std::make_shared<Channel>();
    m_channel->address = address.toStdString();
    m_channel->appUri = appUri.toStdString();
    m_thread = std::thread([channel = m_channel] { channel->Run(); });
    return true;
}

void LauncherEntry::Publish(double progress, bool visible) {
    if (!m_channel && !Start()) return;
    {
        const std::lock_guard lock(m_channel->mutex);
        if (m_channel->gone) return;
        m_channel->latest = Progress{progress, visible};
    }
    m_channel->changed.notify_all();
}

}  // namespace orvane::ui
