// The main window under a real window manager: openbox on Xvfb (run under
// tests/tools/with-openbox.sh and tests/tools/with-pulse.sh). Close requests
// take the window manager's route here (WM_DELETE_WINDOW, its key bindings),
// and what the frame shows is the window manager's reading of the hints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/espeak/engine_support.h"
#include "tests/support/scripted_engine.h"
#include "tests/tools/captured_stderr.h"
#include "tests/tools/pulse_recorder.h"
#include "tests/ui/support/scripted_dialogs.h"
#include "ui/dialog_facade.h"
#include "ui/orvane_dlg.h"

namespace {

using namespace orvane;
using orvane::espeak::testing::EngineRuntime;
using orvane::espeak::testing::TempDir;
using orvane::testing::CapturedStderr;
using orvane::testing::LoudSpan;
using orvane::testing::PulseRecorder;
using orvane::testing::ReadWav;
using orvane::ui::MessageAnswer;
using orvane::ui::testing::ScriptedDialogs;
using Clock = std::chrono::steady_clock;

const QString kSaveDone = QStringLiteral("保存完成！");
const QString kStopQuestion = QStringLiteral("正在保存音频文件。要停止保存并退出吗？");
constexpr char kSentence[] =
    "Orvane reads this whole text aloud, one sentence after another, into a file. ";

// A property of a window as the X server holds it, by xprop.
QString XProperty(WId window, const char* name) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window), QString::fromLatin1(name)});
    xprop.waitForFinished(5000);
    return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
}

// The numbers of a CARDINAL or hint property, e.g. "X(CARDINAL) = 1, 1, 20, 1".
std::vector<unsigned> Numbers(const QString& property) {
    std::vector<unsigned> numbers;
    const int equals = property.indexOf(QLatin1Char('='));
    if (equals < 0) return numbers;
    for (const QString& part : property.mid(equals + 1).split(QLatin1Char(','))) {
        bool ok = false;
        const unsigned value = part.trimmed().toUInt(&ok, 0);
        if (ok) numbers.push_back(value);
    }
    return numbers;
}

// The frame openbox put around a window: left, right, top, bottom.
std::vector<unsigned> FrameExtents(WId window) {
    std::vector<unsigned> extents;
    for (int i = 0; i < 250 && extents.size() != 4; ++i) {
        QTest::qWait(20);
        extents = Numbers(XProperty(window, "_NET_FRAME_EXTENTS"));
    }
    return extents;
}

int RunProgram(const QString& program, const QStringList& args) {
    return QProcess::execute(program, args);
}

// Helper processes this test process started that still run.
int LiveHelpers() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        long parent = 0;
        if (!(stat >> pid >> comm >> state >> parent)) continue;
        if (parent == getpid() && comm.find("orvane-espeak") != std::string::npos && state != "Z")
            ++count;
    }
    return count;
}

class WindowManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run under tests/tools/with-openbox.sh";
    }

    void Open(ui::IDialogs& dialogs) {
        dlg = std::make_unique<COrvaneDlg>(dialogs);
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        ASSERT_EQ(FrameExtents(dlg->winId()).size(), 4u);
    }

    std::unique_ptr<COrvaneDlg> dlg;
};

// ---- Hints and sizes ----

TEST_F(WindowManagerTest, TheMainWindowOffersNoMaximize) {
    scripted::ScriptedEngine engine;
    auto registration = engine.Register();
    ScriptedDialogs dialogs;
    Open(dialogs);
    const QString hints = XProperty(dlg->winId(), "_MOTIF_WM_HINTS");
    const std::vector<unsigned> values = Numbers(hints);
    ASSERT_GE(values.size(), 3u) << hints.toStdString();
    constexpr unsigned kHasFunctions = 0x1, kHasDecorations = 0x2;
    constexpr unsigned kFunctionAll = 0x1, kFunctionMaximize = 0x10;
    constexpr unsigned kDecorationAll = 0x1, kDecorationMaximize = 0x40;
    // Without the flag a window manager assumes every function, maximise too.
    ASSERT_TRUE(values[0] & kHasFunctions) << hints.toStdString();
    EXPECT_EQ(values[1] & (kFunctionAll | kFunctionMaximize), 0u) << hints.toStdString();
    ASSERT_TRUE(values[0] & kHasDecorations) << hints.toStdString();
    EXPECT_EQ(values[2] & (kDecorationAll | kDecorationMaximize), 0u) << hints.toStdString();
    // And openbox reads them so.
    const QString actions = XProperty(dlg->winId(), "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_TRUE(actions.contains(QStringLiteral("_NET_WM_ACTION_CLOSE"))) << actions.toStdString();
    EXPECT_FALSE(actions.contains(QStringLiteral("MAXIMIZE"))) << actions.toStdString();
}

TEST_F(WindowManagerTest, ASaveCompleteBoxIsWideEnoughForItsCaption) {
    scripted::ScriptedEngine engine;
    auto registration = engine.Register();
    ui::QtDialogs dialogs;
    Open(dialogs);
    int boxWidth = 0;
    int needed = 0;
    QTimer::singleShot(0, dlg.get(), [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        for (int i = 0; i < 250 && box == nullptr; ++i) {
            QTest::qWait(20);
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        }
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
        const std::vector<unsigned> frame = FrameExtents(box->winId());
        if (frame.size() == 4) {
            // The caption in a bold title font, and beside it openbox's window
            // icon, three buttons and their padding: about five squares as
            // wide as the title bar is high. Qt's own sizing leaves "O…".
            QFont title = box->font();
            title.setBold(true);
            const int titleBar = static_cast<int>(frame[2]);
            needed = QFontMetrics(title).horizontalAdvance(box->windowTitle()) + 5 * titleBar;
            boxWidth = box->width();
        }
        box->done(QMessageBox::Ok);
    });
    dialogs.FrameworkMessageBox(dlg.get(), kSaveDone);
    ASSERT_GT(needed, 0);
    EXPECT_GE(boxWidth, needed);
}

// ---- Closing during a save ----

enum class Route { WindowManagerClose, CloseBox, AltF4, Escape };

struct CloseCase {
    const char* name;
    Route route;
    MessageAnswer answer;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseDuringSaveTest : public WindowManagerTest,
                            public ::testing::WithParamInterface<CloseCase> {
  protected:
    void SetUp() override {
        WindowManagerTest::SetUp();
        if (!PulseRecorder::Available()) GTEST_SKIP() << PulseRecorder::kSkipReason;
    }

    // The request as a user makes it, through the X server and openbox.
    void RequestClose(Route route) {
        const QString window = QString::number(dlg->winId());
        switch (route) {
            case Route::WindowManagerClose:
                EXPECT_EQ(RunProgram(QStringLiteral("wmctrl"),
                                     {QStringLiteral("-i"), QStringLiteral("-c"), window}),
                          0);
                break;
            case Route::CloseBox: {
                // openbox's close button is the frame's last, at the right end
                // of the title bar.
                const std::vector<unsigned> frame = FrameExtents(dlg->winId());
                ASSERT_EQ(frame.size(), 4u);
                const QRect client(dlg->mapToGlobal(QPoint(0, 0)), dlg->size());
                const int titleBar = static_cast<int>(frame[2]);
                const QPoint button(client.right() + static_cast<int>(frame[1]) - titleBar / 2,
                                    client.top() - titleBar / 2);
                EXPECT_EQ(RunProgram(QStringLiteral("xdotool"),
                                     {QStringLiteral("mousemove"), QString::number(button.x()),
                                      QString::number(button.y()), QStringLiteral("click"),
                                      QStringLiteral("1")}),
                          0);
                break;
            }
            case Route::AltF4:
            case Route::Escape: {
                const QString key =
                    route == Route::AltF4 ? QStringLiteral("alt+F4") : QStringLiteral("Escape");
                EXPECT_EQ(
                    RunProgram(QStringLiteral("xdotool"),
                               {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window,
                                QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
                                QStringLiteral("key"), key}),
                    0);
                break;
            }
        }
    }

    // Whether to ask the window to close now: once the file holds sound, and
    // again a second after a request that was not answered.
    static bool CloseRequestDue(const std::string& path, Clock::time_point* requested) {
        std::error_code error;
        if (std::filesystem::file_size(path, error) < 64 * 1024 || error) return false;
        if (Clock::now() - *requested < std::chrono::seconds(1)) return false;
        *requested = Clock::now();
        return true;
    }

    // Seconds of sound in a file, or -1 when it is no valid WAV.
    static double Seconds(const std::string& path) {
        const auto wav = ReadWav(path);
        if (!wav.ok || wav.info.samplerate <= 0) return -1;
        return double(wav.info.frames) / wav.info.samplerate;
    }

    EngineRuntime runtime;
    TempDir dir;
    ScriptedDialogs dialogs;
};

TEST_P(CloseDuringSaveTest, AsksAndTheAnswerDecides) {
    const bool stop = GetParam().answer == MessageAnswer::Yes;
    // One sentence rendered alone gives the length of the whole.
    auto voice = espeak::testing::CreateVoice();
    const std::string one = dir.File("one.wav");
    const std::u16string sentence(kSentence, kSentence + std::strlen(kSentence));
    ASSERT_EQ(espeak::testing::RenderToFile(voice.get(), sentence, one), S_OK);
    voice.reset();
    // Long enough that the request comes while the render runs (eSpeak NG
    // renders a few hundred times faster than real time). A request answered
    // 是 ends the save, so its text can be long enough for a loaded machine,
    // where activating the window alone may take a second or more.
    const int sentences = stop ? 2000 : 600;
    const double whole = Seconds(one) * sentences;

    Open(dialogs);
    auto* text = dlg->findChild<QPlainTextEdit*>(QStringLiteral("textEdit"));
    ASSERT_NE(text, nullptr);
    text->setPlainText(QString::fromLatin1(kSentence).repeated(sentences));
    const std::string path = dir.File("saved.wav");
    dialogs.QueueSaveFileAnswer(QString::fromStdString(path));
    dialogs.QueueQuestionAnswer(GetParam().answer);
    Clock::time_point answered;
    bool asked = false;
    dialogs.SetBoxObserver([&](const auto& box) {
        if (box.text != kStopQuestion) return;
        answered = Clock::now();
        asked = true;
    });
    // The request comes once the file holds sound, however loaded the machine.
    // A loaded openbox may take a key before it has the window focused and
    // drop it, so a request that went unanswered for a second is made again.
    QTimer poll;
    Clock::time_point requested;
    QObject::connect(&poll, &QTimer::timeout, dlg.get(), [&] {
        if (!asked && CloseRequestDue(path, &requested)) RequestClose(GetParam().route);
    });
    poll.start(20);
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    const Clock::time_point saveReturned = Clock::now();
    QApplication::processEvents();

    ASSERT_GE(dialogs.Boxes().size(), 2u);
    EXPECT_EQ(dialogs.Boxes()[1].text, kStopQuestion);
    EXPECT_EQ(dialogs.Boxes()[1].caption, QStringLiteral("Orvane"));
    const double seconds = Seconds(path);
    if (stop) {
        EXPECT_EQ(dialogs.Boxes().size(), 2u);
        // The window is gone within a second of the answer; the helper goes
        // with the engine.
        EXPECT_LT(saveReturned - answered, std::chrono::seconds(1))
            << std::chrono::duration_cast<std::chrono::milliseconds>(saveReturned - answered)
                   .count()
            << " ms";
        EXPECT_FALSE(dlg->isVisible());
        dlg.reset();
        for (int i = 0; i < 250 && LiveHelpers() > 0; ++i) QTest::qWait(20);
        EXPECT_EQ(LiveHelpers(), 0);
        // What was rendered, in a file that reads back.
        EXPECT_GT(seconds, 0.0);
        EXPECT_LT(seconds, whole / 2);
    } else {
        ASSERT_EQ(dialogs.Boxes().size(), 3u);
        EXPECT_EQ(dialogs.Boxes()[2].text, kSaveDone);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_NEAR(seconds, whole, whole * 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloseDuringSaveTest,
    ::testing::Values(
        CloseCase{"WindowManagerCloseAnsweredNo", Route::WindowManagerClose, MessageAnswer::No},
        CloseCase{"WindowManagerCloseAnsweredYes", Route::WindowManagerClose, MessageAnswer::Yes},
        CloseCase{"CloseBoxAnsweredYes", Route::CloseBox, MessageAnswer::Yes},
        CloseCase{"AltF4AnsweredYes", Route::AltF4, MessageAnswer::Yes},
        CloseCase{"EscapeAnsweredNo", Route::Escape, MessageAnswer::No}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

// ---- The stop question's keys ----

// The real boxes, with the save dialog answered in advance.
class RealBoxes : public ui::IDialogs {
  public:
    explicit RealBoxes(QString savePath) : savePath_(std::move(savePath)) {}
    MessageAnswer MessageBox(QWidget* owner, const QString& text, const QString& caption,
                             ui::MessageIcon icon) override {
        return boxes_.MessageBox(owner, text, caption, icon);
    }
    MessageAnswer AskYesNo(QWidget* owner, const QString& text, const QString& caption) override {
        return boxes_.AskYesNo(owner, text, caption);
    }
    std::optional<QString> GetSaveFileName(QWidget*, const ui::FileDialogOptions&,
                                           QString*) override {
        return savePath_;
    }
    std::optional<QString> GetOpenFileName(QWidget*, const ui::FileDialogOptions&) override {
        return std::nullopt;
    }

  private:
    ui::QtDialogs boxes_;
    QString savePath_;
};

class StopQuestionKeyTest : public CloseDuringSaveTest {};

// A reflexive Enter, or Escape, on "stop the save and quit?" keeps saving.
TEST_P(StopQuestionKeyTest, KeepsSaving) {
    const bool enter = GetParam().route == Route::CloseBox;  // the case's key, see below
    constexpr int kSentences = 600;
    const std::string path = dir.File("saved.wav");
    RealBoxes boxes(QString::fromStdString(path));
    Open(boxes);
    auto* text = dlg->findChild<QPlainTextEdit*>(QStringLiteral("textEdit"));
    ASSERT_NE(text, nullptr);
    text->setPlainText(QString::fromLatin1(kSentence).repeated(kSentences));

    bool asked = false;
    bool noIsDefault = false;
    bool done = false;
    Clock::time_point requested;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, dlg.get(), [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->text() == kStopQuestion && !asked) {
            if (!box->isVisible() || !QTest::qWaitForWindowExposed(box)) return;
            asked = true;
            noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
            const QString id = QString::number(box->winId());
            EXPECT_EQ(RunProgram(QStringLiteral("xdotool"),
                                 {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id,
                                  QStringLiteral("windowfocus"), QStringLiteral("--sync"), id,
                                  QStringLiteral("key"),
                                  enter ? QStringLiteral("Return") : QStringLiteral("Escape")}),
                      0);
            return;
        }
        // The notice before the save and the done box after it.
        if (box != nullptr && box->text() != kStopQuestion) {
            done = done || box->text() == kSaveDone;
            box->done(QMessageBox::Ok);
            return;
        }
        if (!asked && CloseRequestDue(path, &requested)) RequestClose(Route::WindowManagerClose);
    });
    poll.start(20);
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    poll.stop();

    EXPECT_TRUE(asked);
    EXPECT_TRUE(noIsDefault);
    EXPECT_TRUE(done) << "the save did not end with its done box";
    EXPECT_TRUE(dlg->isVisible());
    auto voice = espeak::testing::CreateVoice();
    const std::string one = dir.File("one.wav");
    const std::u16string sentence(kSentence, kSentence + std::strlen(kSentence));
    ASSERT_EQ(espeak::testing::RenderToFile(voice.get(), sentence, one), S_OK);
    const double whole = Seconds(one) * kSentences;
    EXPECT_NEAR(Seconds(path), whole, whole * 0.05);
}

// Only the key matters here: CloseBox stands for Enter, Escape for Escape.
INSTANTIATE_TEST_SUITE_P(Keys, StopQuestionKeyTest,
                         ::testing::Values(CloseCase{"Enter", Route::CloseBox, MessageAnswer::No},
                                           CloseCase{"Escape", Route::Escape, MessageAnswer::No}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) {
                             return info.param.name;
                         });

// ---- No session bus at all ----

double LoudSeconds(const orvane::testing::WavContents& wav) {
    const auto span = LoudSpan(wav.Channel(0), wav.info.samplerate, 800);
    return double(span.Length()) / wav.info.samplerate;
}

// Run by window.no_session_bus only: no bus address and nothing at
// $XDG_RUNTIME_DIR/bus, so Qt's accessibility bridge finds no bus when the
// first widget is built, and the task bar's progress has nowhere to go.
class NoSessionBusTest : public WindowManagerTest {
  protected:
    void SetUp() override {
        WindowManagerTest::SetUp();
        ASSERT_TRUE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            << "run without tests/tools/with-dbus.sh";
        const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
        ASSERT_FALSE(runtimeDir.isEmpty());
        ASSERT_FALSE(std::filesystem::exists(runtimeDir.toStdString() + "/bus"));
        if (!PulseRecorder::Available()) GTEST_SKIP() << PulseRecorder::kSkipReason;
    }

    EngineRuntime runtime;
    TempDir dir;
    ScriptedDialogs dialogs;
};

TEST_F(NoSessionBusTest, TheWindowStartsPreviewsAndSavesAndPrintsNothing) {
    CapturedStderr captured(dir.File("stderr.txt"));
    Open(dialogs);
    auto* text = dlg->findChild<QPlainTextEdit*>(QStringLiteral("textEdit"));
    ASSERT_NE(text, nullptr);
    text->setPlainText(QString::fromLatin1(kSentence).repeated(3));

    PulseRecorder recorder(dir.File("preview.wav"));
    ASSERT_TRUE(recorder.WaitUntilRecording());
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("previewButton")),
                      Qt::LeftButton);
    // The preview plays its first characters while the window goes on.
    for (int i = 0; i < 150 && LoudSeconds(ReadWav(recorder.Path())) < 0.5; ++i) QTest::qWait(20);
    QTest::qWait(1500);
    recorder.Stop();
    EXPECT_GT(LoudSeconds(ReadWav(recorder.Path())), 0.5);

    const QString caption = dlg->windowTitle();
    const std::string path = dir.File("saved.wav");
    dialogs.QueueSaveFileAnswer(QString::fromStdString(path));
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    ASSERT_EQ(dialogs.Boxes().size(), 2u);
    EXPECT_EQ(dialogs.Boxes()[1].text, kSaveDone);
    const auto saved = ReadWav(path);
    ASSERT_TRUE(saved.ok);
    EXPECT_GT(LoudSeconds(saved), 3.0);
    // The caption is the window's own again, with no progress left in it.
    EXPECT_EQ(dlg->windowTitle(), caption);
    dlg.reset();

    EXPECT_FALSE(QDBusConnection::sessionBus().isConnected());
    EXPECT_EQ(captured.Restore(), "");
}

// ---- Mandarin read right ----

// Run by window.mandarin_reading, under zh_CN.UTF-8: the window opens on
// 中文（普通话）, and what it saves is eSpeak NG reading the pinyin a Chinese
// listener expects, sample for sample.
class MandarinWindowTest : public WindowManagerTest {
  protected:
    EngineRuntime runtime;
    TempDir dir;
    ScriptedDialogs dialogs;
};

TEST_F(MandarinWindowTest, AChineseParagraphWithNumbersIsSavedAsItsReading) {
    const QString paragraph = QStringLiteral("重庆的乐队在2019年3月8日演出了2场，票价68元。");
    const std::string reading =
        "chong2 qing4 de5 yue4 dui4 zai4 er4 ling2 yi1 jiu3 nian2 san1 yue4 ba1 ri4 yan3 chu1 le5 "
        "liang3 chang3, piao4 jia4 liu4 shi2 ba1 yuan2。";
    Open(dialogs);
    auto* voices = dlg->findChild<QComboBox*>(QStringLiteral("voiceCombo"));
    ASSERT_NE(voices, nullptr);
    EXPECT_EQ(voices->currentText(), QStringLiteral("中文（普通话）"));
    auto* text = dlg->findChild<QPlainTextEdit*>(QStringLiteral("textEdit"));
    ASSERT_NE(text, nullptr);
    text->setPlainText(paragraph);
    const std::string path = dir.File("saved.wav");
    dialogs.QueueSaveFileAnswer(QString::fromStdString(path));
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    ASSERT_EQ(dialogs.Boxes().size(), 2u);
    EXPECT_EQ(dialogs.Boxes()[1].text, kSaveDone);

    const auto saved = ReadWav(path);
    const auto expected =
        espeak::testing::ReferenceRender("sit/cmn-Latn-pinyin", 175, reading, dir);
    ASSERT_TRUE(saved.ok);
    ASSERT_TRUE(expected.ok);
    EXPECT_EQ(saved.samples.size(), expected.samples.size());
    EXPECT_TRUE(saved.samples == expected.samples);
    // And not as eSpeak NG reads the raw text.
    const auto raw =
        espeak::testing::ReferenceRender("sit/cmn-Latn-pinyin", 175, paragraph.toStdString(), dir);
    EXPECT_FALSE(raw.samples == saved.samples);
}

}  // namespace
