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
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "speech/class_factory.h"
#include "speech/espeak/register.h"
#include "tests/espeak/engine_support.h"
#include "tests/tools/encoded_audio.h"
#include "tests/tools/pulse_recorder.h"
#include "tests/tools/scoped_mount.h"
#include "tests/tools/stopped_server.h"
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

// Read aloud by most tests and the default text of ReferenceSeconds; some tests repeat it 4, 40 or
// 80 times to make a render long enough for what they do mid-save.
constexpr char kText[] =
    "Orvane reads this whole text aloud. It is long enough to be measured, and it has two "
    "sentences.";
// Amplitude passed to LoudSpan: only samples past it count as speech, so silence before and after
// the voice is left out of LoudSeconds.
constexpr int kThreshold = 800;

// The window with its engine in reach, so a test can wait for speech to end.
class SpeakingDlg : public COrvaneDlg {
  public:
    using COrvaneDlg::COrvaneDlg;
    // Blocks until the engine has nothing left to speak; with no voice object it returns E_FAIL,
    // so a test expecting S_OK fails instead of waiting.
    HRESULT WaitForSpeech() { return m_cpVoice ? m_cpVoice->WaitUntilDone(INFINITE_WAIT) : E_FAIL; }
    // Id of the token the engine actually speaks with, or an empty string when there is no voice,
    // GetVoice fails or it hands back no token; compared with the list entry the window shows
    // selected.
    std::u16string EngineVoice() {
        std::shared_ptr<ISpObjectToken> token;
        if (!m_cpVoice || Failed(m_cpVoice->GetVoice(&token)) || !token) return {};
        return TokenId(token.get());
    }
};

// Seconds from the first to the last loud sample of channel 0; for example a span of 44100 samples
// at 22050 Hz gives 2.0. Recordings started early or stopped late then compare with tight renders.
double LoudSeconds(const WavContents& wav) {
    const auto span = LoudSpan(wav.Channel(0), wav.info.samplerate, kThreshold);
    return double(span.Length()) / wav.info.samplerate;
}

// What PulseAudio says of the streams playing now, e.g. "s16le 2ch 48000Hz".
QString PlayingSampleFormats() {
    // Waits at most five seconds; if pactl is missing or slow the output is empty, and the format
    // check fails showing that empty text.
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    pactl.waitForFinished(5000);
    return QString::fromUtf8(pactl.readAllStandardOutput());
}

class RealEngineWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skips before any window exists when no private sink can be recorded.
        if (!PulseRecorder::Available()) GTEST_SKIP() << PulseRecorder::kSkipReason;
        dlg = std::make_unique<SpeakingDlg>(dialogs);
        dlg->show();
        // Lets the window finish starting, so any box it shows on opening is already recorded.
        QApplication::processEvents();
        // gtest builds the streamed message only on failure, so BoxTexts()[0] is read only when a
        // box exists.
        ASSERT_TRUE(dialogs.Boxes().empty()) << dialogs.BoxTexts()[0].toStdString();
    }
    // The window goes first, while the engine runtime, temp dir and scripted dialogs it uses still
    // exist.
    void TearDown() override { dlg.reset(); }

    template <typename T>
    T* Child(const char* name) {
        T* child = dlg->findChild<T*>(QString::fromLatin1(name));
        // EXPECT rather than ASSERT so the function can still return; a missing child is reported
        // by name and comes back null.
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    void Click(const char* button) {
        // The click runs the button's slot before returning, including any loop of its own, such
        // as a save's; processEvents then runs what the slot posted.
        QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton);
        QApplication::processEvents();
    }
    void PickIndex(const char* combo, int index) {
        auto* box = Child<QComboBox>(combo);
        // Catches findText returning -1 for a text that is not in the list.
        ASSERT_GE(index, 0);
        // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so
        // it is emitted by hand to reach the window's handlers.
        box->setCurrentIndex(index);
        emit box->activated(index);
        QApplication::processEvents();
    }
    // Matches on the token id's ending, so "en-US" picks the entry whose id ends in
    // "\eSpeak-en-US"; the first match is taken.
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
        // Focus first, so the keys go through the slider's own handling: arrows move one single
        // step, PageDown one page step.
        control->setFocus();
        for (int i = 0; i < times; ++i) QTest::keyClick(control, key);
    }
    void TypeText(const QString& text) {
        auto* edit = Child<QPlainTextEdit>("textEdit");
        edit->setFocus();
        // Selecting everything first makes the insert replace the whole text, as typing over a
        // selection would.
        edit->selectAll();
        edit->insertPlainText(text);
    }

    // Previews and records what the sink plays, with the streams' formats.
    WavContents PreviewAndRecord(QString* formats) {
        // The recorder is running before the click, so the start of the preview is not lost.
        PulseRecorder recorder(dir.File("preview.wav"));
        EXPECT_TRUE(recorder.WaitUntilRecording());
        Click("previewButton");
        // Gives the preview time to open its stream, so pactl lists it while it plays.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        *formats = PlayingSampleFormats();
        EXPECT_EQ(dlg->WaitForSpeech(), S_OK);
        // A short tail lets the last samples reach the recording before it stops.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        recorder.Stop();
        return ReadWav(recorder.Path());
    }

    // A text rendered straight through the engine, as a reference.
    double ReferenceSeconds(int rate, const QString& text = QString::fromUtf8(kText)) {
        // A voice of its own, outside the window, so the reference owes nothing to the window's
        // settings except the rate it is given.
        auto voice = orvane::espeak::testing::CreateVoice();
        voice->SetVoice(orvane::espeak::testing::VoiceToken(u"en-US"));
        voice->SetRate(rate);
        // Each call writes over the same reference.wav.
        const std::string path = dir.File("reference.wav");
        const std::u16string utf16 = text.toStdU16String();
        EXPECT_EQ(orvane::espeak::testing::RenderToFile(voice.get(), utf16, path), S_OK);
        return LoudSeconds(ReadWav(path));
    }

    // Saves through the button; the second box's text.
    QString Save(const std::string& path) {
        // Cleared first, so Boxes() holds only this save's boxes and index 1 is its result.
        dialogs.ClearRecords();
        dialogs.QueueSaveFileAnswer(QString::fromStdString(path));
        Click("saveButton");
        EXPECT_EQ(dialogs.Boxes().size(), 2u);
        // An empty string when the count is wrong, so the caller's comparison fails readably
        // instead of reading past the end.
        return dialogs.Boxes().size() == 2 ? dialogs.Boxes()[1].text : QString();
    }

    // Declared first and so destroyed last, after dlg, which is declared last and destroyed first.
    EngineRuntime runtime;
    TempDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<SpeakingDlg> dlg;
};

// The voice list as an opened window shows it: each entry's text and voice
// in list order, and the selected entry.
struct ShownVoices {
    // The shown text with the token id behind it, one pair for each row.
    std::vector<std::pair<QString, std::u16string>> entries;
    // Stays -1 when no voice combo is found.
    int selected = -1;
    std::u16string engineVoice;
};

ShownVoices OpenTheWindow() {
    // Dialogs and window live on this stack and are destroyed on return, so each call is a whole
    // start of its own.
    ScriptedDialogs dialogs;
    SpeakingDlg dlg(dialogs);
    dlg.show();
    QApplication::processEvents();
    EXPECT_TRUE(dialogs.Boxes().empty());
    ShownVoices shown;
    auto* box = dlg.findChild<orvane::ui::SortedComboBox*>(QStringLiteral("voiceCombo"));
    // Without the combo the defaults come back, and the caller's size check fails.
    if (box == nullptr) return shown;
    orvane::ui::VoiceComboList voices(*box);
    for (int i = 0; i < box->count(); ++i)
        shown.entries.emplace_back(box->itemText(i), TokenId(voices.ItemToken(i).get()));
    shown.selected = box->currentIndex();
    shown.engineVoice = dlg.EngineVoice();
    return shown;
}

// A start that takes the voices from the list stored by the one before opens
// with the same list, the same voice selected and handed to the engine.
TEST(RealEngineWindowStart, AStoredVoiceListOpensTheWindowAsAFreshListingDoes) {
    TempDir cache;
    orvane::espeak::testing::ScopedEnvironment environment;
    // A fresh cache folder, so the first start finds no stored list and writes one at
    // orvane/voices inside it.
    environment.Set("XDG_CACHE_HOME", cache.Path());
    environment.Set("LC_ALL", "zh_CN.UTF-8");  // the Mandarin voice comes first
    ShownVoices listed, stored;
    {
        // A runtime for each start, so the second start reads the stored list, not state left in
        // memory by the first.
        EngineRuntime runtime;
        listed = OpenTheWindow();
    }
    ASSERT_TRUE(std::filesystem::is_regular_file(cache.File("orvane/voices")));
    {
        EngineRuntime runtime;
        stored = OpenTheWindow();
    }
    // More than a hundred entries shows a real listing, so the equality below cannot pass on two
    // empty or tiny lists.
    ASSERT_GT(listed.entries.size(), 100u);
    EXPECT_EQ(stored.entries, listed.entries);
    ASSERT_GE(listed.selected, 0);
    EXPECT_EQ(stored.selected, listed.selected);
    EXPECT_TRUE(listed.entries[listed.selected].second.ends_with(u"\\eSpeak-cmn-Latn-pinyin"));
    EXPECT_EQ(listed.engineVoice, listed.entries[listed.selected].second);
    EXPECT_EQ(stored.engineVoice, listed.entries[listed.selected].second);
}

TEST_F(RealEngineWindowTest, PreviewSaveAndPreviewAgainInTheChosenVoiceFormatRateAndVolume) {
    PickVoice(u"en-US");
    // A missing format text gives -1, which PickIndex rejects.
    PickIndex("formatCombo", Child<QComboBox>("formatCombo")->findText("48kHz 16 Bit Stereo"));
    PressKeys("rateSlider", Qt::Key_Right, 5);
    PressKeys("volumeSlider", Qt::Key_PageDown, 4);
    EXPECT_EQ(Child<QSlider>("rateSlider")->value(), 5);
    EXPECT_EQ(Child<QSlider>("volumeSlider")->value(), 60);
    ASSERT_TRUE(dialogs.Boxes().empty()) << dialogs.BoxTexts()[0].toStdString();
    TypeText(QString::fromUtf8(kText));
    // Thirty characters keep the preview short.
    Child<QLineEdit>("previewCharsEdit")->setText(QStringLiteral("30"));

    QString formats;
    const WavContents first = PreviewAndRecord(&formats);
    ASSERT_TRUE(first.ok);
    EXPECT_GT(LoudSeconds(first), 0.5);
    // The stream's format as PulseAudio reports it must be the one picked in the combo.
    EXPECT_TRUE(formats.contains(QStringLiteral("s16le 2ch 48000Hz"))) << formats.toStdString();

    const std::string path = dir.File("whole.wav");
    {
        std::ofstream old(path);
        // A 1 MiB file at the path; a save that kept any of it would show in the size and format
        // read below.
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
    // Rate 5 matches the rate slider set above.
    const double reference = ReferenceSeconds(5);
    // Five percent plus 50 ms: a 6-second reference allows 5.65 to 6.35 seconds.
    EXPECT_NEAR(LoudSeconds(saved), reference, reference * 0.05 + 0.05);
    // Compared after the second preview: an unchanged size shows the preview wrote nothing into
    // the saved file.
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
    // indexOf finds the first full stop; +1 is the space after it, which becomes U+0000.
    withNul[withSpace.indexOf(QStringLiteral(". ")) + 1] = QChar(u'\0');
    auto save = [&](const QString& text, const char* name) {
        TypeText(text);
        dialogs.ClearRecords();
        const std::string path = dir.File(name);
        dialogs.QueueSaveFileAnswer(QString::fromStdString(path));
        Click("saveButton");
        // back() is the last box of the save, whatever came before it.
        EXPECT_EQ(dialogs.BoxTexts().back(), QStringLiteral("保存完成！"));
        return path;
    };
    const WavContents nul = ReadWav(save(withNul, "nul.wav"));
    const WavContents space = ReadWav(save(withSpace, "space.wav"));
    ASSERT_TRUE(nul.ok);
    ASSERT_TRUE(space.ok);
    // More than 22050 frames, so the 1% tolerance below is well over the few samples renders
    // differ by.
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
    // Counts each paint event that reaches the watched object.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false lets every event, paints included, still reach the widget.
        return false;
    }
};

TEST_F(RealEngineWindowTest, DuringASaveTheWindowPaintsAndACloseAsksFirst) {
    QString text;
    // Eighty copies make the save last past the 100 ms timer.
    for (int i = 0; i < 80; ++i) text += QString::fromUtf8(kText) + QLatin1Char('\n');
    TypeText(text);
    PaintCounter counter;
    dlg->installEventFilter(&counter);
    bool visibleAfterClose = false;
    int paintsAtClose = -1;
    int paintsWhenDone = -1;
    // Fires inside the save's own loop: it notes the paint count, asks for a repaint, asks to
    // close, and reads visibility at once.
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
    // The stop question is answered No.
    dialogs.QueueQuestionAnswer(orvane::ui::MessageAnswer::No);
    Click("saveButton");
    // Three boxes: the one before the save, the stop question, then the completion box.
    ASSERT_EQ(dialogs.Boxes().size(), 3u) << "the save ended before the close request";
    EXPECT_EQ(dialogs.Boxes()[1].text, QStringLiteral("正在保存音频文件。要停止保存并退出吗？"));
    EXPECT_EQ(dialogs.Boxes()[2].text, QStringLiteral("保存完成！"));
    EXPECT_TRUE(visibleAfterClose);
    ASSERT_GE(paintsAtClose, 0);
    // More paints by the completion box than at the close show the window kept painting during the
    // save.
    EXPECT_GT(paintsWhenDone, paintsAtClose);
    // Answered No: the save ran to its end and the window stays.
    QApplication::processEvents();
    // Two passes, so work posted by the save's end, and anything that work posts in turn, has run
    // before visibility is checked.
    QApplication::processEvents();
    EXPECT_TRUE(dlg->isVisible());
    dlg->removeEventFilter(&counter);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    // Elapsed steady-clock time in seconds, as a double.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A failed preview must show exactly this text.
const QString kPreviewTooMuch = QStringLiteral(
    "试听时发生错误，这是由于字数过多，或者当前选择的语音不可用，请做相应更改后再试");

TEST_F(RealEngineWindowTest, AHungSoundServerCostsOnlyPreviewsAndOnlyForAFewSeconds) {
    PickVoice(u"en-US");
    QString text;
    for (int i = 0; i < 4; ++i) text += QString::fromUtf8(kText) + QLatin1Char(' ');
    TypeText(text);
    // A thousand characters keep the preview playing when the server is stopped 800 ms later.
    Child<QLineEdit>("previewCharsEdit")->setText(QStringLiteral("1000"));
    Click("previewButton");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    orvane::testing::StoppedServer stopped;
    // Without a stopped server the rest of the test would prove nothing.
    ASSERT_TRUE(stopped.Stopped());

    // The save waits behind a preview that the hung server fails, and is whole.
    const std::string path = dir.File("behind-preview.wav");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Save(path), QStringLiteral("保存完成！"));
    // The save must finish even though the failing preview holds the engine first.
    EXPECT_LT(SecondsSince(start), 30.0);
    // Kept for comparison with the second save and with the reference once the server is back.
    const double saved = LoudSeconds(ReadWav(path));

    // A preview now fails within the bound, and the window goes on working.
    dialogs.ClearRecords();
    start = std::chrono::steady_clock::now();
    Click("previewButton");
    // A preview with the server hung must fail within five seconds.
    EXPECT_LT(SecondsSince(start), 5.0);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, kPreviewTooMuch);
    bool timerRan = false;
    // A zero timer that runs shows the window's event loop is not blocked.
    QTimer::singleShot(0, dlg.get(), [&] { timerRan = true; });
    QApplication::processEvents();
    EXPECT_TRUE(timerRan);

    // A second save still completes while the server stays stopped.
    EXPECT_EQ(Save(dir.File("while-stopped.wav")), QStringLiteral("保存完成！"));
    // The second save matches the first within 5% plus 50 ms.
    EXPECT_NEAR(LoudSeconds(ReadWav(dir.File("while-stopped.wav"))), saved, saved * 0.05 + 0.05);

    // The program starts with the server stopped.
    {
        ScriptedDialogs otherDialogs;
        start = std::chrono::steady_clock::now();
        // A new window built with the server still stopped must open within ten seconds, show no
        // box and list voices.
        SpeakingDlg other(otherDialogs);
        other.show();
        QApplication::processEvents();
        EXPECT_LT(SecondsSince(start), 10.0);
        EXPECT_TRUE(otherDialogs.Boxes().empty()) << otherDialogs.BoxTexts()[0].toStdString();
        EXPECT_GT(other.findChild<QComboBox*>(QStringLiteral("voiceCombo"))->count(), 0);
    }

    stopped.Resume();
    // Rendered only after Resume; rate 0 because this test leaves the rate slider untouched.
    const double reference = ReferenceSeconds(0, text);
    EXPECT_NEAR(saved, reference, reference * 0.05 + 0.05);
    // Once the server answers again, so do previews.
    Child<QLineEdit>("previewCharsEdit")->setText(QStringLiteral("30"));
    QString formats;
    dialogs.ClearRecords();
    const WavContents again = PreviewAndRecord(&formats);
    EXPECT_TRUE(dialogs.Boxes().empty());
    ASSERT_TRUE(again.ok);
    EXPECT_GT(LoudSeconds(again), 0.5);
}

TEST_F(RealEngineWindowTest, ASaveWhoseFileIsGoneOrReplacedWhenItEndsSaysSo) {
    struct Case {
        const char* name;
        std::function<void(const std::string& folder, const std::string& path)> change;
    };
    const Case cases[] = {
        {"folder_removed", [](const std::string& folder,
                              const std::string&) { std::filesystem::remove_all(folder); }},
        {"other_file_renamed_over_it",
         [this](const std::string&, const std::string& path) {
             // The file is written beside the path, then renamed over it, replacing it in one
             // step.
             std::ofstream(dir.File("other.wav")) << "another program's file";
             std::filesystem::rename(dir.File("other.wav"), path);
         }},
    };
    QString text;
    for (int i = 0; i < 40; ++i) text += QString::fromUtf8(kText) + QLatin1Char('\n');
    TypeText(text);
    for (const Case& change : cases) {
        SCOPED_TRACE(change.name);
        const std::string folder = dir.File("folder");
        std::filesystem::create_directory(folder);
        const std::string path = folder + "/save.wav";
        // Once the render is well under way, the path changes under it.
        bool changed = false;
        QTimer poll;
        // Polls every 5 ms from within the save's loop and applies the case's change at most once,
        // guarded by changed.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            std::error_code ignored;
            if (changed || std::filesystem::file_size(path, ignored) < 200000) return;
            changed = true;
            change.change(folder, path);
        });
        poll.start(5);
        // The save must report this text, not success, once its file is gone or replaced.
        EXPECT_EQ(Save(path), QStringLiteral("保存时出现错误"));
        EXPECT_TRUE(changed) << "the render ended before the path changed";
        // The folder is removed so the next case creates it afresh.
        std::filesystem::remove_all(folder);
    }
}

TEST_F(RealEngineWindowTest, ASaveIntoAFullDiskSaysSoAndLeavesAConsistentFile) {
    // A 64 KB tmpfs, which the save fills.
    orvane::testing::SmallDisk disk(dir.File("small"), "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs: " << disk.Error();
    // 48 kHz, 16-bit stereo: four bytes a frame, the factor used in the size checks below.
    PickIndex("formatCombo", Child<QComboBox>("formatCombo")->findText("48kHz 16 Bit Stereo"));
    TypeText(QString::fromUtf8(kText));
    const std::string path = dir.File("small/full.wav");
    dialogs.ClearRecords();
    dialogs.QueueSaveFileAnswer(QString::fromStdString(path));
    Click("saveButton");
    ASSERT_EQ(dialogs.Boxes().size(), 2u);
    EXPECT_EQ(dialogs.Boxes()[1].text, QStringLiteral("保存时出现错误"));

    SF_INFO info{};
    // The file must still open as a sound file after the failed save.
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_close(file);
    const auto size = std::filesystem::file_size(path);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_GT(info.frames, 0);
    // The header's data length is what the file holds after its header.
    EXPECT_LE(static_cast<std::uintmax_t>(info.frames) * 4, size);
    // The file holds the header's data length plus less than 4096 bytes; for example 15000 frames
    // allow 60000 to 64095 bytes.
    EXPECT_GT(static_cast<std::uintmax_t>(info.frames) * 4 + 4096, size);
}

// Each type in the save dialog gives that kind of file, as long as the WAV
// save of the text; Opus, which has no 22 kHz, says at which rate it saved.
// A compressed file carries the name of the text file as its title.
TEST_F(RealEngineWindowTest, EachTypeInTheSaveDialogGivesThatKindOfFile) {
    // Probing and decoding need ffmpeg's tools; without them the test is skipped.
    if (!orvane::testing::HaveProgram("ffprobe")) GTEST_SKIP() << "needs ffmpeg";
    struct TypeCase {
        const char* name;
        const char16_t* filter;  // null: the default, WAV
        const char* codec;
        bool rateNote;
    };
    const TypeCase cases[] = {
        {"spoken.wav", nullptr, "pcm_s16le", false},
        {"spoken.mp3", u"MP3 音频 (*.mp3)", "mp3", false},
        {"spoken.opus", u"Opus 音频 (*.opus)", "opus", true},
        {"spoken-flac", u"FLAC 无损音频 (*.flac)", "flac", false},
        {"spoken.ogg", nullptr, "vorbis", false},
    };
    PickVoice(u"en-US");
    const std::string textFile = dir.File("朗读稿.txt");
    // The open-file button loads this text; its stem is the title expected in compressed files.
    std::ofstream(textFile) << kText;
    dialogs.QueueOpenFileAnswer(QString::fromStdString(textFile));
    Click("openFileButton");
    ASSERT_TRUE(dialogs.Boxes().empty()) << dialogs.BoxTexts()[0].toStdString();
    double wavSeconds = 0;
    for (const TypeCase& type : cases) {
        SCOPED_TRACE(type.name);
        const std::string path = dir.File(type.name);
        dialogs.ClearRecords();
        dialogs.QueueSaveFileAnswer(QString::fromStdString(path),
                                    type.filter ? QString::fromUtf16(type.filter) : QString());
        Click("saveButton");
        ASSERT_EQ(dialogs.Boxes().size(), 2u);
        const QString result = dialogs.Boxes()[1].text;
        EXPECT_TRUE(result.startsWith(QStringLiteral("保存完成！"))) << result.toStdString();
        // Only the Opus case's result names the 24000 Hz rate it saved at.
        EXPECT_EQ(result.contains(QStringLiteral("24000 Hz")), type.rateNote)
            << result.toStdString();
        const auto probe = orvane::testing::ProbeFile(path);
        ASSERT_TRUE(probe.ok);
        EXPECT_EQ(probe.codec, type.codec);
        EXPECT_EQ(probe.channels, 1);
        if (std::string_view(type.codec) != "pcm_s16le") {
            EXPECT_EQ(probe.title, "朗读稿");
        }
        // Each file is decoded to 22050 Hz mono; the first case, the WAV, sets the length the
        // others must match within 50 ms.
        const auto decoded = orvane::testing::DecodeFile(path, 22050, 1);
        const double seconds = double(decoded.size()) / 22050;
        if (wavSeconds == 0) wavSeconds = seconds;
        EXPECT_GT(seconds, 2.0);
        EXPECT_NEAR(seconds, wavSeconds, 0.05);
    }
}

}  // namespace
