// The task bar's view of a save: Update signals of the launcher-entry
// interface on a private session bus (run under tests/tools/with-dbus.sh),
// with the scripted engine rendering slowly.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <memory>
#include <vector>

#include "tests/support/scripted_engine.h"
#include "tests/ui/support/scripted_dialogs.h"
#include "ui/orvane_dlg.h"

namespace {

using orvane::ui::MessageAnswer;
using orvane::ui::testing::ScriptedDialogs;
using namespace orvane::scripted;

struct Update {
    QString appUri;
    QVariantMap properties;
};

// Listens on a connection of its own, as a dock would.
class LauncherWatcher : public QObject {
    Q_OBJECT

  public:
    LauncherWatcher()
        : m_bus(QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                              QStringLiteral("launcher-watcher"))) {
        m_connected =
            m_bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                          QStringLiteral("Update"), this, SLOT(OnUpdate(QString, QVariantMap)));
    }
    ~LauncherWatcher() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("launcher-watcher"));
    }

    bool Connected() const { return m_connected && m_bus.isConnected(); }
    const std::vector<Update>& Updates() const { return m_updates; }
    bool LastHidesProgress() const {
        return !m_updates.empty() &&
               m_updates.back().properties.value(QStringLiteral("progress-visible")) == false;
    }

  public slots:
    void OnUpdate(const QString& appUri, const QVariantMap& properties) {
        m_updates.push_back({appUri, properties});
    }

  private:
    QDBusConnection m_bus;
    bool m_connected = false;
    std::vector<Update> m_updates;
};

enum class SaveEnd { Success, RenderFails, Stopped };

struct EndCase {
    const char* name;
    SaveEnd end;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class LauncherEntryTest : public ::testing::TestWithParam<EndCase> {
  protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("ORVANE_TEST_DBUS"))
            << "run under tests/tools/with-dbus.sh";
        // As the application names itself at start-up.
        QGuiApplication::setDesktopFileName(QStringLiteral("io.github.orvane.Orvane"));
        engine.SetVoices({TokenData{u"tok-zara", {{u"804", u"Zara"}}, u"Zara"}});
        registration = engine.Register();
        dlg = std::make_unique<COrvaneDlg>(dialogs);
        dlg->show();
        QApplication::processEvents();
    }

    ScriptedEngine engine;
    ScriptedEngine::Registration registration;
    ScriptedDialogs dialogs;
    std::unique_ptr<COrvaneDlg> dlg;
};

TEST_P(LauncherEntryTest, ProgressRisesWhileSavingAndGoesAwayAtTheEnd) {
    LauncherWatcher watcher;
    ASSERT_TRUE(watcher.Connected());
    engine.SetRenderTime(std::chrono::milliseconds(2500));
    if (GetParam().end == SaveEnd::RenderFails) {
        engine.SetStatus("SpVoice.WaitUntilDone", orvane::E_FAIL);
    }
    if (GetParam().end == SaveEnd::Stopped) {
        dialogs.QueueQuestionAnswer(MessageAnswer::Yes);
        QTimer::singleShot(1500, dlg.get(), [this] { dlg->close(); });
    }
    auto* text = dlg->findChild<QPlainTextEdit*>(QStringLiteral("textEdit"));
    ASSERT_NE(text, nullptr);
    text->setPlainText(QString(1000, QLatin1Char('x')));
    dialogs.QueueSaveFileAnswer(QStringLiteral("/tmp/orvane-launcher-test.wav"));
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);

    // Signals arrive on the watcher's own connection, a moment later.
    for (int i = 0; i < 100 && !watcher.LastHidesProgress(); ++i) QTest::qWait(20);
    const auto& updates = watcher.Updates();
    ASSERT_GE(updates.size(), 3u);
    double last = -1.0;
    for (std::size_t i = 0; i + 1 < updates.size(); ++i) {
        EXPECT_EQ(updates[i].appUri,
                  QStringLiteral("application://io.github.orvane.Orvane.desktop"));
        EXPECT_EQ(updates[i].properties.value(QStringLiteral("progress-visible")), true);
        const double progress = updates[i].properties.value(QStringLiteral("progress")).toDouble();
        EXPECT_GE(progress, last);
        EXPECT_LE(progress, 1.0);
        last = progress;
    }
    EXPECT_GT(last, 0.0);
    EXPECT_TRUE(watcher.LastHidesProgress());
    EXPECT_EQ(updates.back().appUri, updates.front().appUri);
}

INSTANTIATE_TEST_SUITE_P(Ends, LauncherEntryTest,
                         ::testing::Values(EndCase{"Success", SaveEnd::Success},
                                           EndCase{"RenderFails", SaveEnd::RenderFails},
                                           EndCase{"Stopped", SaveEnd::Stopped}),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                             return info.param.name;
                         });

}  // namespace

#include "launcher_entry_test.moc"
