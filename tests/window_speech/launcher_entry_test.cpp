// The task bar's view of a save: Update signals of the launcher-entry
// interface on a private session bus (run under tests/tools/with-dbus.sh),
// with the scripted engine rendering slowly; and a session bus that hangs,
// which the window and the program's quit must not wait on.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <memory>
#include <vector>

#include "tests/support/scoped_environment.h"
#include "tests/support/scripted_engine.h"
#include "tests/tools/temp_dir.h"
#include "tests/ui/support/scripted_dialogs.h"
#include "tests/window_speech/hung_bus.h"
#include "ui/orvane_dlg.h"

namespace {

using orvane::testing::BusHang;
using orvane::testing::HungBus;
using orvane::testing::TempDir;
using orvane::ui::MessageAnswer;
using orvane::ui::testing::ScriptedDialogs;
using namespace orvane::scripted;
using namespace std::chrono_literals;

// Each step waits on the bus for Qt's default call timeout (25 s) or longer;
// a window that never waits stays far below this even on a loaded machine.
constexpr auto kResponsive = 2s;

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

// ---- A session bus that hangs ----

// The longest pause between the ticks of a timer on the GUI thread.
class GuiStallWatch {
  public:
    GuiStallWatch() {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_timer.start(20);
    }
    std::chrono::milliseconds Longest() const { return std::chrono::milliseconds(m_longest); }

  private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

struct HangCase {
    const char* name;
    BusHang hang;
};
void PrintTo(const HangCase& c, std::ostream* os) { *os << c.name; }

class HungBusTest : public ::testing::TestWithParam<HangCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bus.Listening());
        environment.Set("DBUS_SESSION_BUS_ADDRESS", bus.Address());
        QGuiApplication::setDesktopFileName(QStringLiteral("io.github.orvane.Orvane"));
        engine.SetVoices({TokenData{u"tok-zara", {{u"804", u"Zara"}}, u"Zara"}});
        registration = engine.Register();
    }

    HungBus bus{GetParam().hang};
    ScopedEnvironment environment;
    TempDir dir;
    ScriptedEngine engine;
    ScriptedEngine::Registration registration;
    ScriptedDialogs dialogs;
};

TEST_P(HungBusTest, TheWindowKeepsRespondingThroughASaveAndClosesAtOnce) {
    // A window that waited on the bus would stall until this hang-up.
    bus.HangUpAfter(15s);
    auto dlg = std::make_unique<COrvaneDlg>(dialogs);
    dlg->show();
    QApplication::processEvents();
    engine.SetRenderTime(2500ms);
    auto* text = dlg->findChild<QPlainTextEdit*>(QStringLiteral("textEdit"));
    ASSERT_NE(text, nullptr);
    text->setPlainText(QString(1000, QLatin1Char('x')));
    dialogs.QueueSaveFileAnswer(QString::fromStdString(dir.File("saved.wav")));

    {
        const GuiStallWatch stalls;
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("saveButton")),
                          Qt::LeftButton);
        EXPECT_LT(stalls.Longest(), kResponsive);
    }
    ASSERT_FALSE(dialogs.Boxes().empty());
    EXPECT_EQ(dialogs.Boxes().back().text, QStringLiteral("保存完成！"));

    QElapsedTimer closing;
    closing.start();
    dlg->close();
    dlg.reset();
    EXPECT_LT(std::chrono::milliseconds(closing.elapsed()), kResponsive);
}

// The whole program, in a process of its own, closed during a save: what
// it leaves to run at exit must not wait on the bus either.
TEST_P(HungBusTest, TheProgramQuitsPromptlyWhenClosedDuringASave) {
    QProcess driver;
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.start(QStringLiteral(ORVANE_LAUNCHER_QUIT_DRIVER),
                 {QString::fromStdString(dir.File("saved.wav"))});
    ASSERT_TRUE(driver.waitForStarted());
    // Only the driver this test started, and only while it still runs.
    const auto end = [&driver] {
        if (driver.state() != QProcess::NotRunning && driver.processId() > 1) driver.kill();
        driver.waitForFinished();
    };

    // Start-up under sanitizers on a loaded machine, then a save of 1 s.
    QElapsedTimer clock;
    clock.start();
    while (!driver.canReadLine() && driver.state() == QProcess::Running &&
           clock.elapsed() < 60000) {
        driver.waitForReadyRead(100);
    }
    const bool closed = driver.canReadLine() && driver.readLine().trimmed() == "closed";
    clock.restart();
    const bool quit = closed && driver.waitForFinished(20000);
    const auto quitting = std::chrono::milliseconds(clock.elapsed());
    end();
    ASSERT_TRUE(closed) << "the window never closed";
    ASSERT_TRUE(quit) << "the program did not quit";
    EXPECT_LT(quitting, kResponsive);
    EXPECT_EQ(driver.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(driver.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Hangs, HungBusTest,
    ::testing::Values(HangCase{"HandshakeUnanswered", BusHang::HandshakeUnanswered},
                      HangCase{"BacklogFull", BusHang::BacklogFull}),
    [](const ::testing::TestParamInfo<HangCase>& info) { return info.param.name; });

}  // namespace

#include "launcher_entry_test.moc"
