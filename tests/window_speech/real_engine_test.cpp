// The window with the real eSpeak NG engine, driven through its controls:
// sound recorded from a private PulseAudio null sink, files read back with
// libsndfile. Run under tests/tools/with-pulse.sh.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "speech/class_factory.h"
#include "speech/espeak/register.h"
#include "tests/espeak/engine_support.h"
#include "tests/tools/pulse_recorder.h"
#include "tests/tools/scoped_mount.h"
#include "tests/ui/support/scripted_dialogs.h"
#include "ui/orvane_dlg.h"
#include "ui/sorted_combo_box.h"
#include "ui/voice_combo_list.h"

namespace {

using namespace orvane;
using orvane::espeak::testing::EngineRuntime;
using orvane::espeak::testing::TempDir;
using orvane::espeak::testing::TokenId;
using orvane::testing::LoudSpan;
using orvane::testing::PulseRecorder;
using orvane::testing::ReadWav;
using orvane::testing::WavContents;
using orvane::ui::testing::ScriptedDialogs;

constexpr char kText[] =
    "Orvane reads this whole text aloud. It is long enough to be measured, and it has two "
    "sentences.";
constexpr int kThreshold = 800;

// The window with its engine in reach, so a test can wait for speech to end.
class SpeakingDlg : public COrvaneDlg {
  public:
    using COrvaneDlg::COrvaneDlg;
    HRESULT WaitForSpeech() { return m_cpVoice ? m_cpVoice->WaitUntilDone(INFINITE_WAIT) : E_FAIL; }
};

double LoudSeconds(const WavContents& wav) {
    const auto span = LoudSpan(wav.Channel(0), wav.info.samplerate, kThreshold);
    return double(span.Length()) / wav.info.samplerate;
}

// What PulseAudio says of the streams playing now, e.g. "s16le 2ch 48000Hz".
QString PlayingSampleFormats() {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    pactl.waitForFinished(5000);
    return QString::fromUtf8(pactl.readAllStandardOutput());
}

class RealEngineWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PulseRecorder::Available()) GTEST_SKIP() << PulseRecorder::kSkipReason;
        dlg = std::make_unique<SpeakingDlg>(dialogs);
        dlg->show();
        QApplication::processEvents();
        ASSERT_TRUE(dialogs.Boxes().empty()) << dialogs.BoxTexts()[0].toStdString();
    }
    void TearDown() override { dlg.reset(); }

    template <typename T>
    T* Child(const char* name) {
        T* child = dlg->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    void Click(const char* button) {
        QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton);
        QApplication::processEvents();
    }
    void PickIndex(const char* combo, int index) {
        auto* box = Child<QComboBox>(combo);
        ASSERT_GE(index, 0);
        box->setCurrentIndex(index);
        emit box->activated(index);
        QApplication::processEvents();
    }
    void PickVoice(std::u16string_view fileName) {
        auto* box = Child<orvane::ui::SortedComboBox>("voiceCombo");
        orvane::ui::VoiceComboList voices(*box);
        for (int i = 0; i < box->count(); ++i) {
            if (TokenId(voices.ItemToken(i).get())
                    .ends_with(u"\\eSpeak-" + std::u16string(fileName))) {
                PickIndex("voiceCombo", i);
                return;
            }
        }
        FAIL() << "no such voice in the list";
    }
    void PressKeys(const char* slider, Qt::Key key, int times) {
        auto* control = Child<QSlider>(slider);
        control->setFocus();
        for (int i = 0; i < times; ++i) QTest::keyClick(control, key);
    }
    void TypeText(const QString& text) {
        auto* edit = Child<QPlainTextEdit>("textEdit");
        edit->setFocus();
        edit->selectAll();
        edit->insertPlainText(text);
    }

    // Previews and records what the sink plays, with the streams' formats.
    WavContents PreviewAndRecord(QString* formats) {
        PulseRecorder recorder(dir.File("preview.wav"));
        EXPECT_TRUE(recorder.WaitUntilRecording());
        Click("previewButton");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        *formats = PlayingSampleFormats();
        EXPECT_EQ(dlg->WaitForSpeech(), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        recorder.Stop();
        return ReadWav(recorder.Path());
    }

    // The whole text rendered straight through the engine, as a reference.
    double ReferenceSeconds(int rate) {
        auto voice = orvane::espeak::testing::CreateVoice();
        voice->SetVoice(orvane::espeak::testing::VoiceToken(u"en-US"));
        voice->SetRate(rate);
        const std::string path = dir.File("reference.wav");
        std::u16string text(kText, kText + std::strlen(kText));
        EXPECT_EQ(orvane::espeak::testing::RenderToFile(voice.get(), text, path), S_OK);
        return LoudSeconds(ReadWav(path));
    }

    EngineRuntime runtime;
    TempDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<SpeakingDlg> dlg;
};

TEST_F(RealEngineWindowTest, PreviewSaveAndPreviewAgainInTheChosenVoiceFormatRateAndVolume) {
    PickVoice(u"en-US");
    PickIndex("formatCombo", Child<QComboBox>("formatCombo")->findText("48kHz 16 Bit Stereo"));
    PressKeys("rateSlider", Qt::Key_Right, 5);
    PressKeys("volumeSlider", Qt::Key_PageDown, 4);
    EXPECT_EQ(Child<QSlider>("rateSlider")->value(), 5);
    EXPECT_EQ(Child<QSlider>("volumeSlider")->value(), 60);
    ASSERT_TRUE(dialogs.Boxes().empty()) << dialogs.BoxTexts()[0].toStdString();
    TypeText(QString::fromUtf8(kText));
    Child<QLineEdit>("previewCharsEdit")->setText(QStringLiteral("30"));

    QString formats;
    const WavContents first = PreviewAndRecord(&formats);
    ASSERT_TRUE(first.ok);
    EXPECT_GT(LoudSeconds(first), 0.5);
    EXPECT_TRUE(formats.contains(QStringLiteral("s16le 2ch 48000Hz"))) << formats.toStdString();

    const std::string path = dir.File("whole.wav");
    {
        std::ofstream old(path);
        old << std::string(1 << 20, 'x');  // saving over a file replaces it
    }
    dialogs.ClearRecords();
    dialogs.QueueSaveFileAnswer(QString::fromStdString(path));
    Click("saveButton");
    ASSERT_EQ(dialogs.Boxes().size(), 2u);
    EXPECT_EQ(dialogs.Boxes()[1].text, QStringLiteral("保存完成！"));
    const WavContents saved = ReadWav(path);
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.info.samplerate, 48000);
    EXPECT_EQ(saved.info.channels, 2);
    EXPECT_EQ(saved.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const double reference = ReferenceSeconds(5);
    EXPECT_NEAR(LoudSeconds(saved), reference, reference * 0.05 + 0.05);
    const auto sizeAfterSave = std::filesystem::file_size(path);

    // Previews play on the device again, never into the file.
    const WavContents again = PreviewAndRecord(&formats);
    ASSERT_TRUE(again.ok);
    // A loaded machine can stretch a recording, never shorten the speech in it.
    EXPECT_GT(LoudSeconds(again), LoudSeconds(first) * 0.8);
    EXPECT_EQ(std::filesystem::file_size(path), sizeAfterSave);
}

TEST_F(RealEngineWindowTest, ANulInTheTextIsSpokenAsASpaceAndNothingAfterItIsLost) {
    PickVoice(u"en-US");
    const QString withSpace = QString::fromUtf8(kText);
    QString withNul = withSpace;
    withNul[withSpace.indexOf(QStringLiteral(". ")) + 1] = QChar(u'\0');
    auto save = [&](const QString& text, const char* name) {
        TypeText(text);
        dialogs.ClearRecords();
        const std::string path = dir.File(name);
        dialogs.QueueSaveFileAnswer(QString::fromStdString(path));
        Click("saveButton");
        EXPECT_EQ(dialogs.BoxTexts().back(), QStringLiteral("保存完成！"));
        return path;
    };
    const WavContents nul = ReadWav(save(withNul, "nul.wav"));
    const WavContents space = ReadWav(save(withSpace, "space.wav"));
    ASSERT_TRUE(nul.ok);
    ASSERT_TRUE(space.ok);
    ASSERT_GT(space.info.frames, 22050);
    // The helper's renders of one text differ by a few samples from run to
    // run; a text cut at the U+0000 would lose more than half of them.
    EXPECT_NEAR(double(nul.info.frames), double(space.info.frames), space.info.frames * 0.01);
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(RealEngineWindowTest, DuringASaveTheWindowPaintsAndACloseAsksFirst) {
    QString text;
    for (int i = 0; i < 80; ++i) text += QString::fromUtf8(kText) + QLatin1Char('\n');
    TypeText(text);
    PaintCounter counter;
    dlg->installEventFilter(&counter);
    bool visibleAfterClose = false;
    int paintsAtClose = -1;
    int paintsWhenDone = -1;
    QTimer::singleShot(100, dlg.get(), [&] {
        paintsAtClose = counter.paints;
        dlg->update();
        dlg->close();
        visibleAfterClose = dlg->isVisible();
    });
    // The completion box comes before anything else can run the event loop.
    dialogs.SetBoxObserver([&](const auto& box) {
        if (box.text == QStringLiteral("保存完成！")) paintsWhenDone = counter.paints;
    });
    dialogs.ClearRecords();
    dialogs.QueueSaveFileAnswer(QString::fromStdString(dir.File("long.wav")));
    dialogs.QueueQuestionAnswer(orvane::ui::MessageAnswer::No);
    Click("saveButton");
    ASSERT_EQ(dialogs.Boxes().size(), 3u) << "the save ended before the close request";
    EXPECT_EQ(dialogs.Boxes()[1].text, QStringLiteral("正在保存音频文件。要停止保存并退出吗？"));
    EXPECT_EQ(dialogs.Boxes()[2].text, QStringLiteral("保存完成！"));
    EXPECT_TRUE(visibleAfterClose);
    ASSERT_GE(paintsAtClose, 0);
    EXPECT_GT(paintsWhenDone, paintsAtClose);
    // Answered No: the save ran to its end and the window stays.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(dlg->isVisible());
    dlg->removeEventFilter(&counter);
}

TEST_F(RealEngineWindowTest, ASaveIntoAFullDiskSaysSoAndLeavesAConsistentFile) {
    orvane::testing::SmallDisk disk(dir.File("small"), "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs: " << disk.Error();
    PickIndex("formatCombo", Child<QComboBox>("formatCombo")->findText("48kHz 16 Bit Stereo"));
    TypeText(QString::fromUtf8(kText));
    const std::string path = dir.File("small/full.wav");
    dialogs.ClearRecords();
    dialogs.QueueSaveFileAnswer(QString::fromStdString(path));
    Click("saveButton");
    ASSERT_EQ(dialogs.Boxes().size(), 2u);
    EXPECT_EQ(dialogs.Boxes()[1].text, QStringLiteral("保存时出现错误"));

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_close(file);
    const auto size = std::filesystem::file_size(path);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_GT(info.frames, 0);
    // The header's data length is what the file holds after its header.
    EXPECT_LE(static_cast<std::uintmax_t>(info.frames) * 4, size);
    EXPECT_GT(static_cast<std::uintmax_t>(info.frames) * 4 + 4096, size);
}

}  // namespace
