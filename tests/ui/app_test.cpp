// The application shell: start-up registrations, the modal run of the main
// window, and the teardown order of the speech objects and the runtime.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/orvane_app.h"
#include "speech/class_factory.h"
#include "tests/support/scripted_engine.h"
#include "tests/ui/exposed_dlg.h"
#include "tests/ui/support/modal_watch.h"
#include "tests/ui/support/scripted_dialogs.h"
#include "ui/orvane_dlg.h"

namespace {

using orvane::ui::testing::ExposedDlg;
using orvane::ui::testing::ScriptedDialogs;
using orvane::ui::testing::WhenModalAppears;

using Log = std::vector<std::string>;

// Engine objects that only note when their last reference goes.
class FakeAudio : public orvane::ISpAudio {
  public:
    // The log is held by reference and must outlive the object; the destructor's entry is the only
    // thing the tests read.
    explicit FakeAudio(Log& log) : m_log(log) {}
    ~FakeAudio() override { m_log.push_back("audio released"); }
    orvane::HRESULT GetFormat(orvane::GUID*, orvane::WAVEFORMATEX**) override {
        return orvane::E_FAIL;
    }
    orvane::HRESULT SetFormat(const orvane::GUID&, const orvane::WAVEFORMATEX*) override {
        return orvane::E_FAIL;
    }

  private:
    Log& m_log;
};

class FakeVoice : public orvane::ISpVoice {
  public:
    explicit FakeVoice(Log& log) : m_log(log) {}
    ~FakeVoice() override { m_log.push_back("voice released"); }
    // Every call fails: only when the voice is destroyed matters.
    orvane::HRESULT Speak(const char16_t*, std::uint32_t, std::uint32_t*) override { return kNo; }
    orvane::HRESULT Resume() override { return kNo; }
    orvane::HRESULT SetOutput(std::shared_ptr<orvane::ISpStreamFormat>, bool) override {
        return kNo;
    }
    orvane::HRESULT GetOutputStream(std::shared_ptr<orvane::ISpStreamFormat>*) override {
        return kNo;
    }
    orvane::HRESULT GetVoice(std::shared_ptr<orvane::ISpObjectToken>*) override { return kNo; }
    orvane::HRESULT SetVoice(std::shared_ptr<orvane::ISpObjectToken>) override { return kNo; }
    orvane::HRESULT SetInterest(std::uint64_t, std::uint64_t) override { return kNo; }
    orvane::HRESULT GetRate(std::int32_t*) override { return kNo; }
    orvane::HRESULT SetRate(std::int32_t) override { return kNo; }
    orvane::HRESULT GetVolume(std::uint16_t*) override { return kNo; }
    orvane::HRESULT SetVolume(std::uint16_t) override { return kNo; }
    orvane::HRESULT WaitUntilDone(std::uint32_t) override { return kNo; }
    orvane::HRESULT GetStatus(orvane::SPVOICESTATUS*) override { return kNo; }

  private:
    static constexpr orvane::HRESULT kNo = orvane::E_FAIL;
    Log& m_log;
};

// Both a local app and the global theApp report restart support 1, and no main window exists
// before InitInstance.
TEST(AppShell, RestartSupportIsSetAtConstruction) {
    const COrvaneApp app;
    EXPECT_EQ(app.RestartManagerSupport(), 1u);
    EXPECT_EQ(theApp.RestartManagerSupport(), 1u);
    EXPECT_EQ(app.MainWindow(), nullptr);
}

// The voice is set before the audio output, yet the window must release the audio first.
TEST(AppShell, WindowReleasesTheAudioOutputThenTheVoiceEngine) {
    Log log;
    ScriptedDialogs dialogs;
    {
        ExposedDlg dlg(dialogs);
        dlg.m_cpVoice = std::make_shared<FakeVoice>(log);
        dlg.m_cpOutAudio = std::make_shared<FakeAudio>(log);
    }
    EXPECT_EQ(log, (Log{"audio released", "voice released"}));
}

class InitInstanceTest : public ::testing::Test {
  protected:
    // Settings are pointed at an empty temporary folder, one scripted voice is added, and all
    // registered classes are cleared so that only the seam passed to Run registers an engine.
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        engine.AddVoice({u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens\\zh",
                         {{u"804", u"中文女声"}},
                         u"Chinese"});
        orvane::UnregisterAllClasses();
    }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    // argv holds the program name and the null terminator; the dialogs and the engine registration
    // reach InitInstance as seams.
    bool Run(std::function<void()> registerEngine) {
        int argc = 1;
        char name[] = "orvane";
        char* argv[] = {name, nullptr};
        return app.InitInstance(argc, argv, COrvaneApp::Seams{&dialogs, std::move(registerEngine)});
    }

    QTemporaryDir config;
    orvane::scripted::ScriptedEngine engine;
    orvane::scripted::ScriptedEngine::Registration registration;
    ScriptedDialogs dialogs;
    COrvaneApp app;
};

TEST_F(InitInstanceTest, RunsTheWindowModallyAndShutsTheRuntimeDownAfterItsSpeechObjects) {
    QPointer<QWidget> window;
    bool runtimeUpWhileOpen = false;
    bool speechAliveWhileOpen = false;
    Log log;
    // Runs once the modal main window appears; the returned flag tells whether it did.
    auto closed = WhenModalAppears([&](QWidget* modal) {
        window = modal;
        EXPECT_NE(qobject_cast<COrvaneDlg*>(modal), nullptr);
        EXPECT_EQ(app.MainWindow(), modal);
        EXPECT_EQ(QApplication::organizationName(), QStringLiteral("Orvane@482017396"));
        EXPECT_EQ(QApplication::applicationVersion(), QStringLiteral("1.0.0.1"));
        // A second start of the runtime is only counted: it is already up.
        runtimeUpWhileOpen = orvane::CoInitialize() == orvane::S_FALSE;
        orvane::CoUninitialize();
        // The audio output is looked for once the window has painted.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        // While open, the window holds a voice and exactly one live audio device.
        speechAliveWhileOpen = engine.LastVoice() != nullptr && engine.AudioDeviceCount() == 1 &&
                               engine.AudioDevice(0) != nullptr;
        modal->close();
    });
    // The hook records, at the moment the runtime shuts down, whether the window and speech
    // objects were already gone, so the log proves the order.
    orvane::AddRuntimeShutdownHook([&] {
        log.push_back(window.isNull() ? "window gone" : "window alive");
        log.push_back(engine.LastVoice() == nullptr ? "voice released" : "voice held");
        log.push_back(engine.AudioDeviceCount() == 1 && engine.AudioDevice(0) == nullptr
                          ? "audio released"
                          : "audio held");
        log.push_back("runtime shut down");
    });

    // The registration is kept in a fixture member so it stays alive past the run.
    EXPECT_FALSE(Run([&] { registration = engine.Register(); }));

    ASSERT_TRUE(*closed);
    EXPECT_TRUE(runtimeUpWhileOpen);
    EXPECT_TRUE(speechAliveWhileOpen);
    EXPECT_EQ(log, (Log{"window gone", "voice released", "audio released", "runtime shut down"}));
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_EQ(app.MainWindow(), nullptr);
    // ExitInstance after the run returns 0.
    EXPECT_EQ(app.ExitInstance(), 0);
    // The settings key is registered, never written.
    EXPECT_TRUE(QDir(config.path()).isEmpty());
}

TEST_F(InitInstanceTest, WithNoSpeechEngineTheWindowReportsAndTheProgramEnds) {
    // Should the window stay up, close it so that the failure shows as one.
    auto stayedUp = WhenModalAppears([](QWidget* modal) { modal->close(); }, 2000);
    // No engine is registered, so creating the speech objects fails and InitInstance returns false
    // after one error box with the program's caption, leaving no main window.
    EXPECT_FALSE(Run([] {}));
    EXPECT_EQ(
        dialogs.BoxTexts(),
        std::vector<QString>{QStringLiteral("Error initializing speech objects. Shutting down.")});
    EXPECT_EQ(dialogs.Boxes().at(0).caption, QStringLiteral("Orvane"));
    EXPECT_EQ(app.MainWindow(), nullptr);
}

}  // namespace
