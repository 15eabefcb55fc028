// Set-up, preview, save and the speech controls of the main window, driven
// through its controls against the scripted engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "speech/format_catalogue.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scripted_engine.h"
#include "tests/ui/support/scripted_dialogs.h"
#include "ui/orvane_dlg.h"
#include "ui/save_progress.h"

namespace {

using orvane::E_FAIL;
using orvane::E_INVALIDARG;
using orvane::HRESULT;
using orvane::S_FALSE;
using orvane::SPERR_FILE_WRITE;
using orvane::WAVEFORMATEX;
using orvane::ui::MessageAnswer;
using orvane::ui::MessageIcon;
using orvane::ui::testing::ScriptedDialogs;
using namespace orvane::scripted;

// Message expected as the only box when set-up fails. Every expected text here is compared whole
// against what the window showed, so a wording change in the window needs the same change here.
const QString kInitFailed = QStringLiteral("Error initializing speech objects. Shutting down.");
// The two "too much" texts pair with a refused Speak: one for preview, one for save. The shorter
// texts pair with failures at other steps.
const QString kPreviewTooMuch = QStringLiteral(
    "试听时发生错误，这是由于字数过多，或者当前选择的语音不可用，请做相应更改后再试");
const QString kPreviewFailed = QStringLiteral("试听时发生错误");
const QString kConvertTooMuch = QStringLiteral(
    "转换时发生错误，这是由于字数过多，或者当前选择的语音不可用，请做相应更改后再试");
const QString kConvertFailed = QStringLiteral("转换时发生错误");
const QString kSaveDone = QStringLiteral("保存完成！");
const QString kSaveFailed = QStringLiteral("保存时出现错误");
const QString kSavingCaption = QStringLiteral("正在保存音频文件，请稍候....");
const QString kStopQuestion = QStringLiteral("正在保存音频文件。要停止保存并退出吗？");
const QString kIntegerMessage = QStringLiteral("请输入一个整数。");
const QString kVoiceChangeFailed = QStringLiteral("更换语音失败");
const QString kUnsupportedFormat = QStringLiteral("不支持的格式");
const QString kRateVolumeFailed = QStringLiteral("设置音量或语速失败");

// Builds a voice token that carries the same display name under both attribute keys and as its
// description. The list therefore shows that name whichever of them the window reads.
TokenData Voice(const std::u16string& id, const std::u16string& name) {
    return TokenData{id, {{u"409", name}, {u"804", name}}, name};
}

// Copies the QString's UTF-16 code units one for one into a std::u16string. A surrogate pair stays
// as two units, so the result compares directly with catalogue display names.
std::u16string U16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

// Each test gets a fresh engine, dialog script and window. Members are destroyed in reverse order,
// so the window goes before the dialogs, the registration and the engine it uses.
class WindowSpeechTest : public ::testing::Test {
  protected:
    // Zara is added first and made the initial voice. The opening test relies on this to show that
    // the sorted list can put Anna on top while Zara stays selected.
    void SetUp() override {
        engine.SetVoices({Voice(u"tok-zara", u"Zara"), Voice(u"tok-anna", u"Anna")});
        engine.SetInitialVoice(0);
    }

    // Opens the window as the user starts the program.
    void Open() {
        // Register is called before the window is constructed, and its result is kept for the
        // fixture's lifetime.
        registration = engine.Register();
        dlg = std::make_unique<COrvaneDlg>(dialogs);
        dlg->show();
        // Events are processed twice, so work posted while showing, and work posted by that work,
        // has run before any check. The audio-output look-up is deferred past the first paint.
        QApplication::processEvents();
        QApplication::processEvents();
    }

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions
    // returning void. A missing control is recorded as a failure, and the caller then gets null.
    template <typename T>
    T* Child(const char* name) {
        T* child = dlg->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // Replaces the text as a paste from the user would.
    void TypeText(const QString& text) {
        auto* edit = Child<QPlainTextEdit>("textEdit");
        // Focus, select all, then insert: the whole content is replaced through the editor's own
        // editing path, the way a paste would replace it, rather than by setPlainText.
        edit->setFocus();
        edit->selectAll();
        edit->insertPlainText(text);
    }
    void TypePreviewChars(const QString& text) {
        // Sets the line edit directly, with no key events; the window reads this text only when
        // preview or save is clicked.
        Child<QLineEdit>("previewCharsEdit")->setText(text);
    }
    void Click(const char* button) {
        QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton);
        // Draining events after the click lets any slot work the click queued finish before the
        // test inspects the engine or the dialogs.
        QApplication::processEvents();
    }
    // As the user picks an entry from the drop-down list.
    void Pick(const char* combo, const QString& text) {
        auto* box = Child<QComboBox>(combo);
        // findText matches the whole entry text; -1 means the entry is missing, and the ASSERT
        // stops the test there.
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt reserves for user choices, so it is
        // emitted by hand to reach the window's handler.
        emit box->activated(index);
        QApplication::processEvents();
    }

    std::vector<std::u16string> SpokenTexts() const {
        // Keeps only the text of each Speak the last voice received, in call order; flags and
        // output are dropped.
        std::vector<std::u16string> texts;
        for (const SpokenText& spoken : engine.LastVoice()->SpokenTexts()) {
            texts.push_back(spoken.text);
        }
        return texts;
    }

    // The default output: none set, or the very object the engine handed out for it.
    bool OnDefaultOutput() const {
        // A null output counts as default. Otherwise only a ScriptedAudio that reports IsDefault
        // counts, so a file stream or a picked device gives false.
        auto output = engine.LastVoice()->CurrentOutput();
        if (!output) return true;
        auto audio = std::dynamic_pointer_cast<ScriptedAudio>(output);
        return audio && audio->IsDefault();
    }

    bool Closed() {
        // Events are processed first so a close the window posted, rather than performed at once,
        // has taken effect before visibility is read.
        QApplication::processEvents();
        return !dlg->isVisible();
    }

    // Engine first, window last: this order is also the order of construction, so the engine
    // exists before anything that refers to it.
    ScriptedEngine engine;
    ScriptedEngine::Registration registration;
    ScriptedDialogs dialogs;
    std::unique_ptr<COrvaneDlg> dlg;
};

// ---- Set-up as the window opens ----

TEST_F(WindowSpeechTest, OpeningFillsTheListsSelectsTheFormatAndSetsTheSliders) {
    // Rate 3 and volume 70 are scripted so the sliders can be seen taking the engine's values
    // rather than defaults.
    engine.SetInitialRate(3);
    engine.SetInitialVolume(70);
    Open();
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_FALSE(Closed());

    auto* formats = Child<QComboBox>("formatCombo");
    // 36 formats. The list is sorted by text, not by id, so "8kHz 8 Bit Stereo" sorts last after
    // "48kHz…".
    ASSERT_EQ(formats->count(), 36);
    EXPECT_EQ(formats->itemText(0), QStringLiteral("11kHz 16 Bit Mono"));
    EXPECT_EQ(formats->itemText(1), QStringLiteral("11kHz 16 Bit Stereo"));
    EXPECT_EQ(formats->itemText(2), QStringLiteral("11kHz 8 Bit Mono"));
    EXPECT_EQ(formats->itemText(35), QStringLiteral("8kHz 8 Bit Stereo"));
    for (int i = 0; i < formats->count(); ++i) {
        const auto id = formats->itemData(i).toInt();
        // Item data holds the format id, and the catalogue starts at id 4: an item with id 4 maps
        // to entry 0. Checking by id ties every shown name to its own entry whatever the sorted
        // order.
        const auto& entry = orvane::kFormatCatalogue[static_cast<std::size_t>(id - 4)];
        EXPECT_EQ(U16(formats->itemText(i)), entry.displayName) << i;
    }
    // Selected from the engine's default output format, not simply the first item.
    EXPECT_EQ(formats->currentText(), QStringLiteral("22kHz 16 Bit Mono"));

    auto* voices = Child<QComboBox>("voiceCombo");
    ASSERT_EQ(voices->count(), 2);
    EXPECT_EQ(voices->itemText(0), QStringLiteral("Anna"));
    // The first voice added is selected, not the top of the sorted list.
    EXPECT_EQ(voices->currentText(), QStringLiteral("Zara"));

    auto* rate = Child<QSlider>("rateSlider");
    // Rate spans -10..10 with a page of 5; volume spans 0..100 with a page of 10. Keyboard page
    // steps later move by these amounts.
    EXPECT_EQ(rate->minimum(), -10);
    EXPECT_EQ(rate->maximum(), 10);
    EXPECT_EQ(rate->value(), 3);
    EXPECT_EQ(rate->pageStep(), 5);
    auto* volume = Child<QSlider>("volumeSlider");
    EXPECT_EQ(volume->minimum(), 0);
    EXPECT_EQ(volume->maximum(), 100);
    EXPECT_EQ(volume->value(), 70);
    EXPECT_EQ(volume->pageStep(), 10);

    const auto voice = engine.LastVoice();
    // Both the event interest and the queued interest cover all TTS events.
    EXPECT_EQ(voice->EventInterest(), orvane::SPFEI_ALL_TTS_EVENTS);
    EXPECT_EQ(voice->QueuedInterest(), orvane::SPFEI_ALL_TTS_EVENTS);
    // Set-up looks the device up but neither formats it nor makes it the output.
    EXPECT_EQ(engine.AudioDeviceCount(), 1u);
    EXPECT_TRUE(engine.FormatSettings().empty());
    EXPECT_EQ(voice->CurrentOutputKind(), OutputKind::Default);
    // The selected voice was applied: a different token object than the engine's.
    EXPECT_EQ(voice->PurgeCount(), 1);
    EXPECT_EQ(engine.CallCount("SpVoice.SetVoice"), 1);
    // The preview length starts at 20 units.
    EXPECT_EQ(Child<QLineEdit>("previewCharsEdit")->text(), QStringLiteral("20"));
}

// Each startup case scripts the engine before the window opens. fails selects the branch that
// expects one message and a closed window.
struct StartupCase {
    const char* name;
    std::function<void(ScriptedEngine&)> script;
    bool fails;
    // currentText of a combo with no current index is empty, so "" checks that nothing is
    // selected.
    const char* selectedFormat;  // "" = nothing selected
};
// Gives gtest a readable name to print, since the struct holds a std::function it cannot print.
void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

class StartupTest : public WindowSpeechTest, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartupTest, EndsWithOneMessageOrGoesOn) {
    // The script must run before Open, because the failures it injects are hit during construction
    // and the first event passes.
    GetParam().script(engine);
    Open();
    if (GetParam().fails) {
        // Exactly one box, then the window closes.
        ASSERT_EQ(dialogs.BoxTexts(), std::vector<QString>{kInitFailed});
        EXPECT_EQ(dialogs.Boxes()[0].caption, QStringLiteral("Orvane"));
        EXPECT_EQ(dialogs.Boxes()[0].icon, MessageIcon::Warning);
        EXPECT_TRUE(Closed());
    } else {
        // gtest evaluates the streamed message only when the check fails, so the first box exists
        // whenever this indexing runs.
        EXPECT_TRUE(dialogs.Boxes().empty()) << dialogs.BoxTexts()[0].toStdString();
        EXPECT_FALSE(Closed());
        // Expected selection depends on the case: the engine's default format, the first item when
        // the stream cannot be queried, or nothing when the format is outside the catalogue.
        EXPECT_EQ(Child<QComboBox>("formatCombo")->currentText(),
                  QString::fromLatin1(GetParam().selectedFormat));
    }
}

// Builds an uncompressed format from rate, bits and channels. For example, 22050 Hz, 16 bits, 1
// channel gives a block align of 1*16/8 = 2 and 22050*2 = 44100 bytes per second.
WAVEFORMATEX Wave(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels) {
    WAVEFORMATEX format{};
    // Format tag 1; the other fields are derived from the three arguments.
    format.wFormatTag = 1;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    // The cast is needed because channels*bits/8 is computed as int.
    format.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    return format;
}

// Querying the output stream with E_FAIL or with S_FALSE ends the same way: set-up goes on and the
// first list item stays current. An unreadable format, zero channels, a missing voices category, a
// refused interest, rate or volume each end set-up with the one message.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupTest,
    ::testing::Values(
        StartupCase{"NoEngine", [](ScriptedEngine& e) { e.SetStatus("SpVoice.Create", E_FAIL); },
                    true, ""},
        StartupCase{"StreamQueryFails",
                    [](ScriptedEngine& e) { e.SetStatus("SpVoice.GetOutputStream", E_FAIL); },
                    false, "11kHz 16 Bit Mono"},
        StartupCase{"StreamQueryAnswersNotExactlyZero",
                    [](ScriptedEngine& e) { e.SetStatus("SpVoice.GetOutputStream", S_FALSE); },
                    false, "11kHz 16 Bit Mono"},
        StartupCase{"FormatUnreadable",
                    [](ScriptedEngine& e) { e.SetStatusOnCall("SpAudio.GetFormat", 1, E_FAIL); },
                    true, ""},
        StartupCase{"ZeroChannels",
                    [](ScriptedEngine& e) {
                        // A valid format with its channel count zeroed; this alone makes set-up
                        // fail.
                        WAVEFORMATEX wave = Wave(22050, 16, 1);
                        wave.nChannels = 0;
                        e.SetDefaultOutputFormat(orvane::SPDFID_WaveFormatEx, wave);
                    },
                    true, ""},
        StartupCase{"FormatOutsideTheCatalogue",
                    [](ScriptedEngine& e) {
                        // 96 kHz stereo has no catalogue entry. Set-up goes on with no format
                        // selected rather than failing.
                        e.SetDefaultOutputFormat(orvane::SPDFID_WaveFormatEx, Wave(96000, 16, 2));
                    },
                    false, ""},
        StartupCase{"EightBitStereo48k", [](ScriptedEngine& e) { e.SetDefaultOutputFormat(37); },
                    false, "48kHz 8 Bit Stereo"},
        StartupCase{"VoicesCannotBeListed",
                    [](ScriptedEngine& e) { e.SetVoicesCategoryExists(false); }, true, ""},
        StartupCase{"LastVoiceWithoutDescription",
                    [](ScriptedEngine& e) {
                        // A voice with no attributes and no description, appended after the two
                        // named voices, makes set-up fail.
                        e.AddVoice(TokenData{u"tok-mute", {}, std::nullopt});
                    },
                    true, ""},
        StartupCase{"FirstVoiceWithoutDescription",
                    [](ScriptedEngine& e) {
                        // The same nameless voice placed first does not stop set-up when a named
                        // voice follows.
                        e.SetVoices({TokenData{u"tok-mute", {}, std::nullopt},
                                     Voice(u"tok-anna", u"Anna")});
                    },
                    false, "22kHz 16 Bit Mono"},
        StartupCase{"NoAudioDevice", [](ScriptedEngine& e) { e.SetAudioDeviceAvailable(false); },
                    false, "22kHz 16 Bit Mono"},
        StartupCase{"NoDefaultAudioToken",
                    [](ScriptedEngine& e) { e.SetAudioOutputDefaultTokenId(u""); }, false,
                    "22kHz 16 Bit Mono"},
        StartupCase{"EventsRefused",
                    [](ScriptedEngine& e) { e.SetStatus("SpVoice.SetInterest", E_FAIL); }, true,
                    ""},
        StartupCase{"RateRefused",
                    [](ScriptedEngine& e) { e.SetStatus("SpVoice.GetRate", E_FAIL); }, true, ""},
        StartupCase{"VolumeRefused",
                    [](ScriptedEngine& e) { e.SetStatus("SpVoice.GetVolume", E_FAIL); }, true, ""},
        StartupCase{"VoiceRefusedAtStart",
                    [](ScriptedEngine& e) { e.SetStatus("SpVoice.SetVoice", E_FAIL); }, false,
                    "22kHz 16 Bit Mono"}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return info.param.name; });

TEST_F(WindowSpeechTest, AFailedSetUpStillAppliesTheVoiceAndRunsNothingAfterTheMessage) {
    // Without a voices category, set-up fails after the voice query.
    engine.SetVoicesCategoryExists(false);
    Open();
    // The current voice is still queried once, yet interest setting and the audio-output look-up
    // never run: nothing after the failure is reached.
    EXPECT_EQ(engine.CallCount("SpVoice.GetVoice"), 1);
    EXPECT_EQ(engine.CallCount("SpVoice.SetInterest"), 0);
    EXPECT_EQ(engine.CallCount("SpObjectTokenCategory.GetDefaultTokenId"), 0);
}

TEST_F(WindowSpeechTest, AnEmptyVoicesCategoryStartsWithAnEmptyListAndANullVoice) {
    // Zero voices is a valid category, not a failure: no message, and an empty list.
    engine.SetVoices({});
    Open();
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_EQ(Child<QComboBox>("voiceCombo")->count(), 0);
    // The engine holds no voice either, so nothing is sent after the query.
    EXPECT_EQ(engine.CallCount("SpVoice.GetVoice"), 1);
    // With no voice to apply, set-up neither purges nor calls SetVoice.
    EXPECT_EQ(engine.LastVoice()->PurgeCount(), 0);
    EXPECT_EQ(engine.CallCount("SpVoice.SetVoice"), 0);
}

// Notes what a call count was when the window first painted.
class FirstPaintWatch : public QObject {
  public:
    explicit FirstPaintWatch(std::function<int()> count) : count_(std::move(count)) {}
    // -1 until a paint is seen; later paints leave the first value in place.
    int atFirstPaint = -1;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        // Reads the count only on the first Paint event, so a later repaint cannot overwrite it.
        if (event->type() == QEvent::Paint && atFirstPaint < 0) atFirstPaint = count_();
        // Returns the base filter's answer, so the paint itself still goes through.
        return QObject::eventFilter(object, event);
    }

  private:
    std::function<int()> count_;
};

// Finding the default audio output opens the device on trial, which waits for
// the sound server: the window paints first, and looks right after, once.
TEST_F(WindowSpeechTest, PaintsBeforeItLooksForTheAudioOutputAndLooksOnce) {
    // Built by hand so the filter is installed before show; Open would show the window first and
    // could miss the first paint.
    registration = engine.Register();
    dlg = std::make_unique<COrvaneDlg>(dialogs);
    FirstPaintWatch watch(
        [&] { return engine.CallCount("SpObjectTokenCategory.GetDefaultTokenId"); });
    dlg->installEventFilter(&watch);
    dlg->show();
    // Right after show the look-up has not run, so it is deferred.
    EXPECT_EQ(engine.CallCount("SpObjectTokenCategory.GetDefaultTokenId"), 0);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    // At first paint the look-up count was still 0: painting came before the look-up.
    EXPECT_EQ(watch.atFirstPaint, 0);
    EXPECT_EQ(engine.CallCount("SpObjectTokenCategory.GetDefaultTokenId"), 1);
    // A forced repaint and more event passes must not trigger a second look-up.
    dlg->update();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_EQ(engine.CallCount("SpObjectTokenCategory.GetDefaultTokenId"), 1);
}

// A format picked before that has happened finds the output then.
TEST_F(WindowSpeechTest, AFormatPickedBeforeTheFirstPaintReachesTheDevice) {
    registration = engine.Register();
    dlg = std::make_unique<COrvaneDlg>(dialogs);
    // Showing without draining events leaves the deferred look-up still pending.
    dlg->show();  // set up, not yet painted
    // Pick drains events itself, so the deferred look-up may also run here; the count check below
    // shows only one look-up happened in total.
    Pick("formatCombo", QStringLiteral("48kHz 16 Bit Stereo"));
    EXPECT_TRUE(dialogs.BoxTexts().empty());
    // The picked format reached the device, and the device became the output with no message.
    EXPECT_EQ(engine.LastVoice()->CurrentOutputKind(), OutputKind::AudioDevice);
    EXPECT_EQ(engine.CallCount("SpObjectTokenCategory.GetDefaultTokenId"), 1);
}

// ---- Preview ----

struct PreviewCase {
    const char* name;
    QString text;
    QString previewChars;
    // spoken lists each text expected at Speak, one per preview.
    std::vector<std::u16string> spoken;  // empty with integerMessage
    bool integerMessage;
};
void PrintTo(const PreviewCase& c, std::ostream* os) { *os << c.name; }

class PreviewTest : public WindowSpeechTest, public ::testing::WithParamInterface<PreviewCase> {};

// Each case types the text and the preview length, clicks preview once, and checks what reached
// Speak.
TEST_P(PreviewTest, SpeaksTheFirstUnitsOfTheText) {
    Open();
    TypeText(GetParam().text);
    TypePreviewChars(GetParam().previewChars);
    Click("previewButton");
    if (GetParam().integerMessage) {
        // A non-integer length shows only the integer message. Nothing is spoken and Resume is
        // never called.
        EXPECT_EQ(dialogs.BoxTexts(), std::vector<QString>{kIntegerMessage});
        EXPECT_TRUE(SpokenTexts().empty());
        EXPECT_EQ(engine.CallCount("SpVoice.Resume"), 0);
        return;
    }
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_EQ(SpokenTexts(), GetParam().spoken);
    // One Speak per click, with flags 0x11 (the same value the save uses), on the default output,
    // followed by exactly one Resume.
    ASSERT_EQ(engine.LastVoice()->SpokenTexts().size(), 1u);
    EXPECT_EQ(engine.LastVoice()->SpokenTexts()[0].flags, 0x11u);
    EXPECT_EQ(engine.LastVoice()->SpokenTexts()[0].output, OutputKind::Default);
    EXPECT_EQ(engine.CallCount("SpVoice.Resume"), 1);
}

// Length is counted in UTF-16 units after leading digits are parsed. "2x" reads as 2 and gives
// "he", while "x2" is rejected. Zero or negative gives an empty string. 2 on "a😀b" keeps the
// emoji's high surrogate alone. Markup goes as plain text. A NUL becomes a space and counts as a
// unit, so 5 on "ab\0cdef" gives "ab cd".
INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewTest,
    ::testing::Values(
        PreviewCase{"LongerThanTheText", "hello", "20", {u"hello"}, false},
        PreviewCase{"Zero", "hello", "0", {u""}, false},
        PreviewCase{"Negative", "hello", "-5", {u""}, false},
        PreviewCase{"EmptyText", "", "20", {u""}, false},
        PreviewCase{"DigitThenLetter", "hello", "2x", {u"he"}, false},
        PreviewCase{"LetterThenDigit", "hello", "x2", {}, true},
        PreviewCase{"SplitsASurrogatePair",
                    QStringLiteral("a\U0001F600b"),
                    "2",
                    {std::u16string{u'a', char16_t{0xD83D}}},
                    false},
        PreviewCase{"MarkupIsPlainText", "<b>bold</b>", "20", {u"<b>bold</b>"}, false},
        PreviewCase{
            "NulGoesAsASpace", QStringView(u"ab\0cdef", 7).toString(), "5", {u"ab cd"}, false}),
    [](const ::testing::TestParamInfo<PreviewCase>& info) { return info.param.name; });

// One way of typing a line break, with the modifiers sent along with the key.
struct LineBreakKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};
void PrintTo(const LineBreakKey& c, std::ostream* os) { *os << c.name; }

class TypedLineBreakTest : public WindowSpeechTest,
                           public ::testing::WithParamInterface<LineBreakKey> {};

// Types "ab", a line break and "cd" as keys, then previews 3 and 5 units and saves. Expected:
// "ab\r", "ab\r\nc" and the whole "ab\r\ncd", so each typed break reaches the engine as CR LF, two
// units.
TEST_P(TypedLineBreakTest, ReachesTheEngineAsCrLfAndCountsAsTwoUnits) {
    Open();
    auto* edit = Child<QPlainTextEdit>("textEdit");
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QTest::keyClick(edit, GetParam().key, GetParam().modifiers);
    QTest::keyClicks(edit, QStringLiteral("cd"));
    // The key went into the text rather than closing the window.
    EXPECT_TRUE(dlg->isVisible());
    TypePreviewChars(QStringLiteral("3"));
    Click("previewButton");
    TypePreviewChars(QStringLiteral("5"));
    Click("previewButton");
    // The save's Speak is the third text recorded, after the two previews.
    dialogs.QueueSaveFileAnswer(QStringLiteral("/tmp/orvane-save-test/line-break.wav"));
    Click("saveButton");
    EXPECT_EQ(SpokenTexts(), (std::vector<std::u16string>{u"ab\r", u"ab\r\nc", u"ab\r\ncd"}));
}

// Plain and Shift variants of Return and keypad Enter all end up as the same CR LF.
INSTANTIATE_TEST_SUITE_P(
    Keys, TypedLineBreakTest,
    ::testing::Values(LineBreakKey{"Return", Qt::Key_Return, Qt::NoModifier},
                      LineBreakKey{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier},
                      LineBreakKey{"ShiftReturn", Qt::Key_Return, Qt::ShiftModifier},
                      LineBreakKey{"ShiftKeypadEnter", Qt::Key_Enter,
                                   Qt::ShiftModifier | Qt::KeypadModifier}),
    [](const ::testing::TestParamInfo<LineBreakKey>& info) { return info.param.name; });

TEST_F(WindowSpeechTest, ASecondPreviewQueuesBehindTheFirst) {
    Open();
    // Lengths 3 and 7 over "one two three" give "one" and "one two".
    TypeText(QStringLiteral("one two three"));
    TypePreviewChars(QStringLiteral("3"));
    Click("previewButton");
    TypePreviewChars(QStringLiteral("7"));
    Click("previewButton");
    EXPECT_EQ(SpokenTexts(), (std::vector<std::u16string>{u"one", u"one two"}));
    // A second preview neither purges nor replaces the first; both texts are spoken in order.
    EXPECT_EQ(engine.LastVoice()->PurgeCount(), 1);  // only set-up's
}

struct PreviewFailureCase {
    const char* name;
    const char* call;
    // The boxes expected in order, all with the same caption and warning icon.
    std::vector<QString> boxes;
};
void PrintTo(const PreviewFailureCase& c, std::ostream* os) { *os << c.name; }

class PreviewFailureTest : public WindowSpeechTest,
                           public ::testing::WithParamInterface<PreviewFailureCase> {};

TEST_P(PreviewFailureTest, ShowsItsMessageAndTheWindowStaysUsable) {
    Open();
    TypeText(QStringLiteral("hello"));
    // The failure is set after Open, so set-up itself succeeds.
    engine.SetStatus(GetParam().call, E_FAIL);
    Click("previewButton");
    EXPECT_EQ(dialogs.BoxTexts(), GetParam().boxes);
    for (const auto& box : dialogs.Boxes()) {
        EXPECT_EQ(box.caption, QStringLiteral("Orvane"));
        EXPECT_EQ(box.icon, MessageIcon::Warning);
    }
    // Resume is called once even when Speak was refused.
    EXPECT_EQ(engine.CallCount("SpVoice.Resume"), 1);
    EXPECT_FALSE(Closed());
    // No busy cursor is left behind after the failure.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewFailureTest,
    ::testing::Values(PreviewFailureCase{"SpeakRefused", "SpVoice.Speak", {kPreviewTooMuch}},
                      PreviewFailureCase{"ResumeRefused", "SpVoice.Resume", {kPreviewFailed}}),
    [](const ::testing::TestParamInfo<PreviewFailureCase>& info) { return info.param.name; });

// ---- Saving ----

QString NoticeText(const QString& path) {
    // The notice shown before a save, with the chosen path inserted whole between the fixed lines.
    return QStringLiteral("@1.音频文件将保存到:\n") + path +
           QStringLiteral(
               "\n\n@2.若文字较多，保存时间可能会比较长，请耐心等待。可以最小化窗口使其在后台工作\n"
               "\n@3.如果不想使保存的文件过大，可以选用较低品质的输出格式");
}

// Adds a save helper and a path whose file name is not ASCII, so the binding checks cover path
// encoding.
class SaveTest : public WindowSpeechTest {
  protected:
    void SaveAs(const QString& path) {
        // The answer must be queued before the click, since the file dialog is scripted and is
        // shown during the click.
        dialogs.QueueSaveFileAnswer(path);
        Click("saveButton");
    }
    const QString path = QStringLiteral("/tmp/orvane-save-test/声音.wav");
};

TEST_F(SaveTest, RendersTheWholeTextIntoTheChosenFileAndRestoresTheOutput) {
    Open();
    // The caption from before the save; the save changes it and must restore it.
    const QString caption = dlg->windowTitle();
    TypeText(QStringLiteral("the whole text\nof two lines"));
    std::vector<QString> captionsSeen;
    // Records the window title at the moment each box appears, to place the caption change between
    // boxes.
    dialogs.SetBoxObserver([&](const auto&) { captionsSeen.push_back(dlg->windowTitle()); });
    SaveAs(path);

    ASSERT_EQ(dialogs.FileDialogs().size(), 1u);
    // The default suffix is wav, and overwrite is not confirmed by the dialog.
    const auto& options = dialogs.FileDialogs()[0].options;
    EXPECT_EQ(options.defaultSuffix, QStringLiteral("wav"));
    EXPECT_EQ(options.initialName, QStringLiteral("Default"));
    EXPECT_EQ(options.nameFilter, QStringLiteral("音频文件 (*.wav)"));
    EXPECT_FALSE(options.confirmOverwrite);
    EXPECT_FALSE(options.fileMustExist);

    // Two boxes: the notice with the path, then the completion message.
    ASSERT_EQ(dialogs.Boxes().size(), 2u);
    EXPECT_EQ(dialogs.Boxes()[0].text, NoticeText(path));
    EXPECT_EQ(dialogs.Boxes()[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(dialogs.Boxes()[0].icon, MessageIcon::Information);
    EXPECT_EQ(dialogs.Boxes()[1].text, kSaveDone);
    EXPECT_EQ(dialogs.Boxes()[1].caption, QStringLiteral("Orvane"));
    // The caption changes after the notice and returns after the last message.
    EXPECT_EQ(captionsSeen, (std::vector<QString>{caption, kSavingCaption}));
    EXPECT_EQ(dlg->windowTitle(), caption);

    ASSERT_EQ(engine.FileBindings().size(), 1u);
    const FileBinding binding = engine.FileBindings()[0];
    // The path is bound in the form QFile::encodeName produces, not as UTF-16.
    EXPECT_EQ(binding.path, QFile::encodeName(path).toStdString());
    EXPECT_EQ(binding.mode, orvane::SPFM_CREATE_ALWAYS);
    EXPECT_EQ(binding.formatId, orvane::SPDFID_WaveFormatEx);
    ASSERT_TRUE(binding.waveFormat.has_value());
    // The bound format is the one in effect. With no pick made, that is the format selected at
    // opening, whose id the test expects to be 22.
    EXPECT_EQ(orvane::IdFromFormat(binding.formatId, &*binding.waveFormat), 22);
    // The file stream asks for all events, wider than the TTS-only interest the voice took at
    // set-up.
    EXPECT_EQ(binding.eventInterest, orvane::SPFEI_ALL_EVENTS);

    const auto spoken = engine.LastVoice()->SpokenTexts();
    ASSERT_EQ(spoken.size(), 1u);
    // The typed "\n" reaches the engine as "\r\n", and the whole text goes in one Speak.
    EXPECT_EQ(spoken[0].text, u"the whole text\r\nof two lines");
    EXPECT_EQ(spoken[0].flags, 0x11u);
    EXPECT_EQ(spoken[0].output, OutputKind::FileStream);
    // The save waits for the render once, then puts the previous output back.
    EXPECT_EQ(engine.CallCount("SpVoice.WaitUntilDone"), 1);
    EXPECT_TRUE(OnDefaultOutput());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The next preview plays on the previous output again, not into the file.
    Click("previewButton");
    // The following preview is not written into the file.
    EXPECT_NE(engine.LastVoice()->SpokenTexts().back().output, OutputKind::FileStream);
    EXPECT_TRUE(OnDefaultOutput());
}

TEST_F(SaveTest, ANulInTheTextReachesTheEngineAsASpaceWithTheRestOfTheText) {
    Open();
    // The explicit length of 20 keeps the NUL and the text after it in the string.
    const QString text = QStringView(u"before\0after the nul", 20).toString();
    TypeText(text);
    SaveAs(path);
    EXPECT_EQ(dialogs.BoxTexts().back(), kSaveDone);
    const auto spoken = engine.LastVoice()->SpokenTexts();
    ASSERT_EQ(spoken.size(), 1u);
    // The NUL is sent as a space and the rest of the text follows it.
    EXPECT_EQ(spoken[0].text, u"before after the nul");
    // The text area keeps what was pasted.
    EXPECT_EQ(Child<QPlainTextEdit>("textEdit")->toPlainText(), text);
}

TEST_F(SaveTest, CancellingTheFileDialogChangesNothing) {
    Open();
    const QString caption = dlg->windowTitle();
    // nullopt scripts a cancelled dialog.
    dialogs.QueueSaveFileAnswer(std::nullopt);
    // Calls are cleared just before the click, so the empty check below covers only what the
    // cancelled save did.
    engine.ClearCalls();
    Click("saveButton");
    EXPECT_EQ(dialogs.FileDialogs().size(), 1u);
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_EQ(dlg->windowTitle(), caption);
    EXPECT_TRUE(engine.Calls().empty());
}

TEST_F(SaveTest, LettersInThePreviewLengthBlockSavingBeforeTheFileDialog) {
    Open();
    // A preview length made only of letters is rejected by the save too.
    TypePreviewChars(QStringLiteral("abc"));
    dialogs.QueueSaveFileAnswer(path);
    Click("saveButton");
    // The length is checked before the file dialog opens, so no dialog is shown and only the
    // integer message appears.
    EXPECT_TRUE(dialogs.FileDialogs().empty());
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<QString>{kIntegerMessage});
}

// The save dialog offers the compressed kinds after WAV, in the user's
// language; WAV stays first and the default.
TEST_F(SaveTest, TheDialogOffersTheCompressedKindsAfterWavInTheUsersLanguage) {
    // The more filters expected under one locale.
    struct LocaleCase {
        const char* locale;
        QStringList moreFilters;
    };
    const LocaleCase cases[] = {
        {"zh_CN.UTF-8",
         {QStringLiteral("MP3 音频 (*.mp3)"), QStringLiteral("Opus 音频 (*.opus)"),
          QStringLiteral("FLAC 无损音频 (*.flac)"), QStringLiteral("Ogg Vorbis 音频 (*.ogg)")}},
        {"en_US.UTF-8",
         {QStringLiteral("MP3 audio (*.mp3)"), QStringLiteral("Opus audio (*.opus)"),
          QStringLiteral("FLAC lossless audio (*.flac)"),
          QStringLiteral("Ogg Vorbis audio (*.ogg)")}},
    };
    Open();
    for (const LocaleCase& locale : cases) {
        SCOPED_TRACE(locale.locale);
        // The locale holds only for this loop pass.
        ScopedLocale scoped(locale.locale);
        // Records are cleared each pass, so the size check counts only this pass's dialog.
        dialogs.ClearRecords();
        dialogs.QueueSaveFileAnswer(std::nullopt);
        Click("saveButton");
        ASSERT_EQ(dialogs.FileDialogs().size(), 1u);
        const auto& options = dialogs.FileDialogs()[0].options;
        // The WAV filter text and suffix do not change with the locale; only the extra filters do.
        EXPECT_EQ(options.nameFilter, QStringLiteral("音频文件 (*.wav)"));
        EXPECT_EQ(options.defaultSuffix, QStringLiteral("wav"));
        EXPECT_EQ(options.moreFilters, locale.moreFilters);
    }
}

struct SaveKindCase {
    const char* name;
    const char16_t* file;
    // A null filter is passed as a null QString, standing for the default filter.
    const char16_t* filter;  // null: the default (WAV) filter left chosen
    orvane::FileKind kind;
};

class SaveKindTest : public SaveTest, public ::testing::WithParamInterface<SaveKindCase> {};

// The extension typed decides when it names a kind; a name without one takes
// the chosen filter's kind; any other name is WAV, bound as it always was.
TEST_P(SaveKindTest, TheChosenTypeOrTypedExtensionDecidesTheKind) {
    const SaveKindCase& save = GetParam();
    Open();
    // Titles collapse runs of blanks and drop outer ones before the first 30 characters are taken.
    // "A title that runs on for more " is 30, and without its last blank that is the expected
    // title.
    TypeText(QStringLiteral("  A title that runs on   for more than thirty characters"));
    const QString file = QStringLiteral("/tmp/orvane-save-test/") + QString::fromUtf16(save.file);
    // The second argument is the filter the scripted dialog reports as chosen.
    dialogs.QueueSaveFileAnswer(file, save.filter ? QString::fromUtf16(save.filter) : QString());
    Click("saveButton");
    EXPECT_EQ(dialogs.BoxTexts().back(), kSaveDone);
    ASSERT_EQ(engine.FileBindings().size(), 1u);
    const FileBinding binding = engine.FileBindings()[0];
    EXPECT_EQ(binding.path, QFile::encodeName(file).toStdString());
    EXPECT_EQ(binding.kind, save.kind);
    EXPECT_EQ(binding.formatId, orvane::SPDFID_WaveFormatEx);
    // Compressed kinds go through one encoded stream and one Close of the stream. WAV uses
    // neither.
    const bool encoded = save.kind != orvane::FileKind::Wav;
    // The file binding itself stays in the uncompressed wave format for every kind.
    EXPECT_EQ(engine.CallCount("SpEncodedStream.Create"), encoded ? 1 : 0);
    EXPECT_EQ(engine.CallCount("SpStream.Close"), encoded ? 1 : 0);
    if (encoded) {
        // The first 30 characters, blanks run together.
        EXPECT_EQ(binding.title, "A title that runs on for more");
    }
    // Whatever the kind, the text is spoken into the file stream, and the default output is back
    // afterwards.
    EXPECT_EQ(engine.LastVoice()->SpokenTexts().back().output, OutputKind::FileStream);
    EXPECT_TRUE(OnDefaultOutput());
}

// A compressed file's last frames go out as it is finished: their failure
// fails the save.
TEST_F(SaveTest, AFailureFinishingACompressedFileFailsTheSave) {
    Open();
    TypeText(QStringLiteral("some text"));
    // Close is where a compressed file is finished, so its failure is scripted here.
    engine.SetStatus("SpStream.Close", SPERR_FILE_WRITE);
    SaveAs(QStringLiteral("/tmp/orvane-save-test/a.opus"));
    // The save reports failure, not completion, and the output is still restored.
    EXPECT_EQ(dialogs.BoxTexts().back(), kSaveFailed);
    EXPECT_TRUE(OnDefaultOutput());
}

// A recognised extension, in any case, wins over the filter. A name without a suffix takes the
// filter's kind, or WAV under the default filter. ".wav" and unrecognised suffixes such as ".txt"
// give WAV even under a compressed filter.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SaveKindTest,
    ::testing::Values(
        SaveKindCase{"Mp3ByExtension", u"书.mp3", nullptr, orvane::FileKind::Mp3},
        SaveKindCase{"OpusByExtensionOverAnotherFilter", u"a.opus", u"MP3 音频 (*.mp3)",
                     orvane::FileKind::Opus},
        SaveKindCase{"FlacByFilter", u"no-suffix", u"FLAC 无损音频 (*.flac)",
                     orvane::FileKind::Flac},
        SaveKindCase{"VorbisByEnglishFilter", u"no-suffix", u"Ogg Vorbis audio (*.ogg)",
                     orvane::FileKind::Vorbis},
        SaveKindCase{"UpperCaseExtension", u"LOUD.OGG", nullptr, orvane::FileKind::Vorbis},
        SaveKindCase{"WavTypedUnderOpus", u"a.wav", u"Opus 音频 (*.opus)", orvane::FileKind::Wav},
        SaveKindCase{"OtherNameIsWav", u"a.txt", u"MP3 音频 (*.mp3)", orvane::FileKind::Wav},
        SaveKindCase{"NoSuffixUnderWav", u"no-suffix", nullptr, orvane::FileKind::Wav}),
    [](const auto& info) { return std::string(info.param.name); });

// What the user does to the text before saving it.
enum class TextStep { LoadStory, LoadChapter, LoadOneLongLine, Edit, Clear, EmptyByHand, Type };

// Steps are taken in order before one Opus save; title is what the file must carry.
struct TitleCase {
    const char* name;
    std::vector<TextStep> steps;
    const char16_t* title;
};
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class TitleTest : public SaveTest, public ::testing::WithParamInterface<TitleCase> {
  protected:
    // Writes the text to a file in the temporary folder and loads it through the scripted open
    // dialog and the open button.
    void Load(const QString& name,
              const QByteArray& text = "The text as the file has it, running on and on.") {
        const QString file = dir.filePath(name);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        out.close();
        // Queued before the click because the open dialog is shown during it.
        dialogs.QueueOpenFileAnswer(file);
        Click("openFileButton");
        // No box is allowed. The streamed text is evaluated only on failure, so a box exists when
        // it is read.
        ASSERT_TRUE(dialogs.Boxes().empty()) << dialogs.BoxTexts()[0].toStdString();
    }
    void Take(TextStep step) {
        auto* edit = Child<QPlainTextEdit>("textEdit");
        switch (step) {
            case TextStep::LoadStory:
                return Load(QStringLiteral("红楼梦.txt"));
            case TextStep::LoadChapter:
                return Load(QStringLiteral("西游记.第一回.txt"));
            case TextStep::LoadOneLongLine:
                // Shown in pieces, which the text area builds from empty.
                return Load(QStringLiteral("红楼梦.txt"), QByteArray(10000, 'a'));
            case TextStep::Edit:
                edit->setFocus();
                edit->moveCursor(QTextCursor::Start);
                QTest::keyClicks(edit, QStringLiteral("Edited: "));
                return;
            case TextStep::Clear:
                // Empties the text with the window's own clear button.
                return Click("clearButton");
            case TextStep::EmptyByHand:
                edit->setFocus();
                // Empties the text with keys instead: Ctrl+A selects all, then Delete removes it.
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(edit, Qt::Key_Delete);
                return;
            case TextStep::Type:
                // The same text as the kind test, so its title is the same 29 characters.
                return TypeText(QStringLiteral("  A title that runs on   for more than thirty"));
        }
    }
    // The folder and the files written into it are removed when the fixture ends.
    QTemporaryDir dir;
};

// A player shows a compressed file's title: the name of the text file the
// text came from, without folder and extension, until the text area is
// emptied; the first 30 characters of a typed text otherwise.
TEST_P(TitleTest, TheTitleIsTheLoadedFilesNameOrTheStartOfATypedText) {
    // Without a valid folder, Load could not write its file.
    ASSERT_TRUE(dir.isValid());
    Open();
    for (TextStep step : GetParam().steps) Take(step);
    SaveAs(QStringLiteral("/tmp/orvane-save-test/titled.opus"));
    EXPECT_EQ(dialogs.BoxTexts().back(), kSaveDone);
    ASSERT_EQ(engine.FileBindings().size(), 1u);
    EXPECT_EQ(engine.FileBindings()[0].kind, orvane::FileKind::Opus);
    // Compared in UTF-8, the form in which the binding keeps its title.
    EXPECT_EQ(engine.FileBindings()[0].title, QString::fromUtf16(GetParam().title).toStdString());
}

// A loaded file gives its name without folder and last extension, so "西游记.第一回.txt" gives
// "西游记.第一回". Editing keeps that title, and a later load replaces it. Emptying the text, by the
// button or by keys, drops it, so the typed text's start is used.
INSTANTIATE_TEST_SUITE_P(
    Cases, TitleTest,
    ::testing::Values(
        TitleCase{"Loaded", {TextStep::LoadStory}, u"红楼梦"},
        TitleCase{"LoadedThenEdited", {TextStep::LoadStory, TextStep::Edit}, u"红楼梦"},
        TitleCase{"AnotherLoaded", {TextStep::LoadStory, TextStep::LoadChapter}, u"西游记.第一回"},
        TitleCase{"LoadedWithALineTooLongToShowWhole", {TextStep::LoadOneLongLine}, u"红楼梦"},
        TitleCase{"LoadedClearedThenTyped",
                  {TextStep::LoadStory, TextStep::Clear, TextStep::Type},
                  u"A title that runs on for more"},
        TitleCase{"LoadedEmptiedByHandThenTyped",
                  {TextStep::LoadStory, TextStep::EmptyByHand, TextStep::Type},
                  u"A title that runs on for more"},
        TitleCase{"TypedOnly", {TextStep::Type}, u"A title that runs on for more"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SaveFailureCase {
    const char* name;
    const char* call;
    // With a number n, only the nth call fails; with 0, every call fails.
    int nthCall;  // 0 = every call
    std::vector<QString> messagesAfterNotice;
    // Counted over successful bindings only, since a refused BindToFile is recorded too.
    bool bound;          // a file stream was bound
    // When no output stream was read, the output goes back to the default instead of the picked
    // device.
    bool backToDefault;  // no output stream was read, so the output returns to the default
};
void PrintTo(const SaveFailureCase& c, std::ostream* os) { *os << c.name; }

class SaveFailureTest : public SaveTest, public ::testing::WithParamInterface<SaveFailureCase> {};

TEST_P(SaveFailureTest, ShowsItsMessagesRestoresTheCaptionAndLeavesTheOldOutput) {
    Open();
    // A picked format makes the device the output, so the restored output can be told apart from
    // the default.
    Pick("formatCombo", QStringLiteral("16kHz 8 Bit Stereo"));
    ASSERT_EQ(engine.LastVoice()->CurrentOutputKind(), OutputKind::AudioDevice);
    const auto device = engine.LastVoice()->CurrentOutput();
    const QString caption = dlg->windowTitle();
    TypeText(QStringLiteral("text"));
    // Cleared after the pick, so the notice is the first box recorded.
    dialogs.ClearRecords();
    if (GetParam().nthCall == 0) {
        engine.SetStatus(GetParam().call, E_FAIL);
    } else {
        engine.SetStatusOnCall(GetParam().call, GetParam().nthCall, E_FAIL);
    }
    SaveAs(path);

    auto texts = dialogs.BoxTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), NoticeText(path));
    texts.erase(texts.begin());
    EXPECT_EQ(texts, GetParam().messagesAfterNotice);
    EXPECT_EQ(dlg->windowTitle(), caption);
    if (GetParam().backToDefault) {
        EXPECT_TRUE(OnDefaultOutput());
    } else {
        EXPECT_EQ(engine.LastVoice()->CurrentOutput(), device);
    }
    const auto bindings = engine.FileBindings();
    // Counts only bindings whose status succeeded.
    EXPECT_EQ(std::count_if(bindings.begin(), bindings.end(),
                            [](const FileBinding& b) { return orvane::Succeeded(b.status); }),
              GetParam().bound ? 1 : 0);
    if (GetParam().bound) {
        const auto wave = engine.FileBindings()[0].waveFormat;
        ASSERT_TRUE(wave.has_value());
        // The file was bound in the picked format, id 17, not in the format from opening.
        EXPECT_EQ(orvane::IdFromFormat(orvane::SPDFID_WaveFormatEx, &*wave), 17);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(Closed());
}

// A failed stream query returns to the default output; every other failure leaves the device. A
// refused Speak shows two messages, and every other failure shows one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFailureTest,
    ::testing::Values(
        SaveFailureCase{
            "NoCurrentStream", "SpVoice.GetOutputStream", 0, {kSaveFailed}, false, true},
        SaveFailureCase{"FormatUnreadable", "SpAudio.GetFormat", 0, {kSaveFailed}, false, false},
        SaveFailureCase{"StreamNotCreated", "SpStream.Create", 0, {kSaveFailed}, false, false},
        SaveFailureCase{"FileNotBound", "SpStream.BindToFile", 0, {kSaveFailed}, false, false},
        // The first SetOutput after the format change is the switch to the file.
        SaveFailureCase{"OutputNotSwitched", "SpVoice.SetOutput", 2, {kSaveFailed}, true, false},
        SaveFailureCase{
            "SpeakRefused", "SpVoice.Speak", 0, {kConvertTooMuch, kConvertFailed}, true, false},
        // A render that fails half-way is reported, not called complete.
        SaveFailureCase{"RenderFailed", "SpVoice.WaitUntilDone", 0, {kSaveFailed}, true, false}),
    [](const ::testing::TestParamInfo<SaveFailureCase>& info) { return info.param.name; });

// ---- A save the user watches and stops ----

enum class StopRoute { CloseRequest, Escape, SystemMenuClose };

struct StopCase {
    const char* name;
    StopRoute route;
    // The scripted answer to the stop question.
    MessageAnswer answer;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class SaveStopTest : public SaveTest, public ::testing::WithParamInterface<StopCase> {
  protected:
    // Long enough that the timer below fires while the render is still running.
    static constexpr std::chrono::milliseconds kRenderTime{1500};

    // As the window manager's close, Escape or the system menu's close command would.
    void RequestClose(StopRoute route) {
        // Three ways to ask the window to close, each expected to lead to the same question.
        switch (route) {
            case StopRoute::CloseRequest:
                dlg->close();
                break;
            case StopRoute::Escape:
                // Escape goes to whichever widget has focus, as a real key press would.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                break;
            case StopRoute::SystemMenuClose: {
                auto* text = Child<QPlainTextEdit>("textEdit");
                // A context-menu request on the text area's viewport, at (5,5) in local and
                // matching global coordinates.
                QContextMenuEvent menuRequest(QContextMenuEvent::Mouse, QPoint(5, 5),
                                              text->mapToGlobal(QPoint(5, 5)));
                QApplication::sendEvent(text->viewport(), &menuRequest);
                // The request must have opened the window's system menu.
                ASSERT_TRUE(dlg->SystemMenu()->isVisible());
                for (QAction* action : dlg->SystemMenu()->actions()) {
                    // Triggers each action whose data equals SC_CLOSE, as choosing close from that
                    // menu would.
                    if (action->data().toUInt() == COrvaneDlg::SC_CLOSE) action->trigger();
                }
                // Hidden again so no open menu is left behind.
                dlg->SystemMenu()->hide();
                break;
            }
        }
    }
};

TEST_P(SaveStopTest, ACloseRequestDuringASaveAsksAndTheAnswerDecides) {
    // The scripted render takes 1.5 s, so the save is still running at 300 ms.
    engine.SetRenderTime(kRenderTime);
    Open();
    const QString caption = dlg->windowTitle();
    TypeText(QStringLiteral("a text that takes a while"));
    dialogs.QueueQuestionAnswer(GetParam().answer);
    std::size_t spokenDuringSave = 0;
    // The click below returns only when the save ends. This timer therefore fires inside the event
    // loop the save keeps running, and acts while the save is under way.
    QTimer::singleShot(300, dlg.get(), [&] {
        // Meanwhile the controls take no input.
        QTest::mouseClick(Child<QPushButton>("previewButton"), Qt::LeftButton);
        // Taken right after a preview click during the save. A count of 1 means only the save's
        // own Speak was made, so the click had no effect.
        spokenDuringSave = SpokenTexts().size();
        RequestClose(GetParam().route);
    });
    // Purges before the save; a stop adds exactly one.
    const int purges = engine.LastVoice()->PurgeCount();
    const auto started = std::chrono::steady_clock::now();
    SaveAs(path);
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(spokenDuringSave, 1u);
    auto boxes = dialogs.Boxes();
    // The second box is the stop question, owned by the window.
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, kStopQuestion);
    EXPECT_EQ(boxes[1].caption, QStringLiteral("Orvane"));
    EXPECT_EQ(boxes[1].icon, MessageIcon::Question);
    EXPECT_EQ(boxes[1].owner, dlg.get());
    EXPECT_EQ(dlg->windowTitle(), caption);
    // Caption and output are restored after either answer.
    EXPECT_TRUE(OnDefaultOutput());
    if (GetParam().answer == MessageAnswer::No) {
        // The save went on to its end as if nothing had happened.
        EXPECT_EQ(dialogs.BoxTexts(),
                  (std::vector<QString>{NoticeText(path), kStopQuestion, kSaveDone}));
        // No lets the save run its full render time with no purge, then shows completion, and the
        // window stays open.
        EXPECT_GE(took, kRenderTime);
        EXPECT_EQ(engine.LastVoice()->PurgeCount(), purges);
        EXPECT_FALSE(Closed());
    } else {
        // Stopped at once, no further box, and the window is gone.
        EXPECT_EQ(dialogs.Boxes().size(), 2u);
        // Yes purges and stops before the render time has passed, with no further message, and
        // closes the window.
        EXPECT_LT(took, kRenderTime);
        EXPECT_EQ(engine.LastVoice()->PurgeCount(), purges + 1);
        EXPECT_TRUE(Closed());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveStopTest,
    ::testing::Values(StopCase{"CloseAnsweredNo", StopRoute::CloseRequest, MessageAnswer::No},
                      StopCase{"CloseAnsweredYes", StopRoute::CloseRequest, MessageAnswer::Yes},
                      StopCase{"EscapeAnsweredNo", StopRoute::Escape, MessageAnswer::No},
                      StopCase{"EscapeAnsweredYes", StopRoute::Escape, MessageAnswer::Yes},
                      StopCase{"SystemMenuCloseAnsweredYes", StopRoute::SystemMenuClose,
                               MessageAnswer::Yes}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// The share is floor(rendered*100/queued), capped at 100. 0/0 gives 0 with no division by zero,
// 1/3 gives 33, and 199/200 gives 99, not 100. 9/5 gives 100, and 2^39 of 2^40 gives 50.
TEST(PercentRenderedTest, IsTheWholePercentOfWhatIsQueued) {
    struct Case {
        std::uint64_t queued, rendered;
        int percent;
    };
    for (const Case& c :
         {Case{0, 0, 0}, Case{3, 1, 33}, Case{200, 199, 99}, Case{7, 7, 100}, Case{5, 9, 100},
          Case{std::uint64_t{1} << 40, std::uint64_t{1} << 39, 50}}) {
        orvane::SPVOICESTATUS status;
        // Only the two counts are set; nothing else in the status is used.
        status.ullCharsQueued = c.queued;
        status.ullCharsRendered = c.rendered;
        EXPECT_EQ(orvane::ui::PercentRendered(status), c.percent) << c.rendered << "/" << c.queued;
    }
}

TEST_F(SaveTest, TheCaptionShowsTheShareRenderedAboutOnceASecond) {
    // 3.5 s of render gives room for three or four one-second updates.
    engine.SetRenderTime(std::chrono::milliseconds(3500));
    Open();
    const QString caption = dlg->windowTitle();
    TypeText(QString(3000, QLatin1Char('a')));
    std::vector<QString> captions;
    QTimer watch;
    // Records a title only when it differs from the last recorded one, so each caption appears
    // once per change.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (captions.empty() || captions.back() != dlg->windowTitle()) {
            captions.push_back(dlg->windowTitle());
        }
    });
    // Polled every 20 ms; the timer fires only inside the event loop the save keeps running.
    watch.start(20);
    SaveAs(path);
    watch.stop();

    const QRegularExpression shape(
        QStringLiteral("^正在保存音频文件，请稍候\\.\\.\\.\\. (\\d+)%$"));
    std::vector<int> percents;
    for (const QString& seen : captions) {
        const auto match = shape.match(seen);
        // Every title recorded during the save has this shape, including the first.
        ASSERT_TRUE(match.hasMatch()) << seen.toStdString();
        percents.push_back(match.captured(1).toInt());
    }
    // 0 % at once, then one step a second: 3 or 4 more in 3.5 seconds.
    ASSERT_GE(percents.size(), 3u);
    // At most 5 distinct values: 0 plus at most four one-second updates.
    EXPECT_LE(percents.size(), 5u);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_GT(percents.back(), 50);
    EXPECT_LE(percents.back(), 100);
    EXPECT_EQ(dialogs.BoxTexts().back(), kSaveDone);
    EXPECT_EQ(dlg->windowTitle(), caption);
}

// ---- Voice, format, rate and volume ----

TEST_F(WindowSpeechTest, PickingAnotherVoicePurgesAndChangesTheVoice) {
    Open();
    // Purges from set-up, so the pick's own purge can be counted.
    const int purgesBefore = engine.LastVoice()->PurgeCount();
    Pick("voiceCombo", QStringLiteral("Anna"));
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_EQ(engine.LastVoice()->PurgeCount(), purgesBefore + 1);
    // The current voice must be a scripted token with the picked id.
    std::shared_ptr<ScriptedToken> current =
        std::dynamic_pointer_cast<ScriptedToken>(engine.LastVoice()->CurrentVoice());
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->TokenId(), u"tok-anna");

    // Picking the voice the engine already holds sends nothing.
    engine.ClearCalls();
    // The engine already holds Anna, so only the GetVoice query is sent: no purge and no SetVoice.
    Pick("voiceCombo", QStringLiteral("Anna"));
    EXPECT_EQ(engine.CallNames(), std::vector<std::string>{"SpVoice.GetVoice"});
}

TEST_F(WindowSpeechTest, ARefusedVoiceKeepsTheOldOneAndSaysSo) {
    Open();
    const auto before = engine.LastVoice()->CurrentVoice();
    engine.SetStatus("SpVoice.SetVoice", E_FAIL);
    Pick("voiceCombo", QStringLiteral("Anna"));
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<QString>{kVoiceChangeFailed});
    // On refusal the current voice is the same object as before.
    EXPECT_EQ(engine.LastVoice()->CurrentVoice(), before);
}

TEST_F(WindowSpeechTest, PickingAFormatSetsTheDeviceAndMakesItTheOutput) {
    Open();
    Pick("formatCombo", QStringLiteral("48kHz 16 Bit Stereo"));
    EXPECT_TRUE(dialogs.Boxes().empty());
    // One format setting for the pick: 48000 Hz, 16 bits, 2 channels.
    ASSERT_EQ(engine.FormatSettings().size(), 1u);
    const auto setting = engine.FormatSettings()[0];
    ASSERT_TRUE(setting.waveFormat.has_value());
    EXPECT_EQ(setting.waveFormat->nSamplesPerSec, 48000u);
    EXPECT_EQ(setting.waveFormat->wBitsPerSample, 16);
    EXPECT_EQ(setting.waveFormat->nChannels, 2);
    EXPECT_EQ(engine.LastVoice()->CurrentOutputKind(), OutputKind::AudioDevice);
    // The last SetOutput makes the device the output and forbids the engine from changing its
    // format.
    EXPECT_NE(engine.CallsTo("SpVoice.SetOutput").back().args.find("allowFormatChanges=false"),
              std::string::npos);
    // A preview now plays through the device.
    Click("previewButton");
    // The preview now plays through the device.
    EXPECT_EQ(engine.LastVoice()->SpokenTexts().back().output, OutputKind::AudioDevice);
}

struct FormatFailureCase {
    const char* name;
    // Runs before the window opens.
    std::function<void(ScriptedEngine&)> before;  // before the window opens
    // "" means no earlier pick.
    const char* earlierPick;                      // a change that worked first; "" = none
    // "" means nothing is refused beyond what the before step set up.
    const char* call;                             // refused after that; "" = none
    // The text the list must show after the refused pick.
    const char* inEffect;                         // the format previews and saves use
    OutputKind output;
};
void PrintTo(const FormatFailureCase& c, std::ostream* os) { *os << c.name; }

class FormatFailureTest : public WindowSpeechTest,
                          public ::testing::WithParamInterface<FormatFailureCase> {};

TEST_P(FormatFailureTest, ShowsUnsupportedFormatAndTheListGoesBackToTheFormatInEffect) {
    const FormatFailureCase& c = GetParam();
    c.before(engine);
    Open();
    // An empty string is told apart by its first character.
    if (*c.earlierPick != '\0') Pick("formatCombo", QString::fromLatin1(c.earlierPick));
    if (*c.call != '\0') engine.SetStatus(c.call, E_FAIL);
    // 8kHz 8 Bit Mono is the refused pick in every case.
    Pick("formatCombo", QStringLiteral("8kHz 8 Bit Mono"));
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<QString>{kUnsupportedFormat});
    EXPECT_EQ(engine.LastVoice()->CurrentOutputKind(), c.output);
    // The list goes back to the format in effect, not to the refused one, and no busy cursor
    // stays.
    EXPECT_EQ(Child<QComboBox>("formatCombo")->currentText(), QString::fromLatin1(c.inEffect));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A save writes the format the list shows.
    engine.ClearStatuses();
    dialogs.QueueSaveFileAnswer(QStringLiteral("/tmp/orvane-save-test/format.wav"));
    Click("saveButton");
    ASSERT_EQ(engine.FileBindings().size(), 1u);
    const FileBinding binding = engine.FileBindings()[0];
    ASSERT_TRUE(binding.waveFormat.has_value());
    // The shown item's id must equal the id of the format actually bound.
    const int shownId = Child<QComboBox>("formatCombo")->currentData().toInt();
    EXPECT_EQ(orvane::IdFromFormat(binding.formatId, &*binding.waveFormat), shownId);
}

// With no device, a format refused by the device or a device refused by the engine, the default
// output and the opening format stay. After an earlier good pick, the device and that pick stay.
// An engine that started on another default format returns to that format.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatFailureTest,
    ::testing::Values(
        FormatFailureCase{"NoDevice", [](ScriptedEngine& e) { e.SetAudioDeviceAvailable(false); },
                          "", "", "22kHz 16 Bit Mono", OutputKind::Default},
        FormatFailureCase{"DeviceRefusesTheFormat", [](ScriptedEngine&) {}, "", "SpAudio.SetFormat",
                          "22kHz 16 Bit Mono", OutputKind::Default},
        FormatFailureCase{"EngineRefusesTheDevice", [](ScriptedEngine&) {}, "", "SpVoice.SetOutput",
                          "22kHz 16 Bit Mono", OutputKind::Default},
        FormatFailureCase{"DeviceRefusesAfterAnEarlierChange", [](ScriptedEngine&) {},
                          "48kHz 16 Bit Stereo", "SpAudio.SetFormat", "48kHz 16 Bit Stereo",
                          OutputKind::AudioDevice},
        FormatFailureCase{"StartedOnAnotherDefaultFormat",
                          [](ScriptedEngine& e) { e.SetDefaultOutputFormat(35); }, "",
                          "SpAudio.SetFormat", "44kHz 16 Bit Stereo", OutputKind::Default}),
    [](const ::testing::TestParamInfo<FormatFailureCase>& info) { return info.param.name; });

TEST_F(WindowSpeechTest, AFormatChangeDoesNotDropQueuedSpeech) {
    Open();
    TypeText(QStringLiteral("hello"));
    // Leaves one text pending in the engine.
    Click("previewButton");
    const int purges = engine.LastVoice()->PurgeCount();
    Pick("formatCombo", QStringLiteral("48kHz 8 Bit Mono"));
    // A format change neither purges nor drops the pending preview.
    EXPECT_EQ(engine.LastVoice()->PurgeCount(), purges);
    EXPECT_EQ(engine.LastVoice()->PendingTexts(), 1u);
}

TEST_F(WindowSpeechTest, EverySliderStepSetsTheEngineFromTheSliderPosition) {
    Open();
    auto* volume = Child<QSlider>("volumeSlider");
    auto* rate = Child<QSlider>("rateSlider");
    volume->setFocus();
    // Each key press sends one SetVolume. With a step of 1 and a page of 10, 89 is what a start at
    // 100 gives.
    QTest::keyClick(volume, Qt::Key_Left);
    QTest::keyClick(volume, Qt::Key_PageDown);
    EXPECT_EQ(engine.LastVoice()->Volume(), 89);
    EXPECT_EQ(engine.CallCount("SpVoice.SetVolume"), 2);
    rate->setFocus();
    // PageUp, then End: End sets the maximum, 10, with one SetRate per press.
    QTest::keyClick(rate, Qt::Key_PageUp);
    QTest::keyClick(rate, Qt::Key_End);
    EXPECT_EQ(engine.LastVoice()->Rate(), 10);
    EXPECT_EQ(engine.CallCount("SpVoice.SetRate"), 2);
    EXPECT_TRUE(dialogs.Boxes().empty());

    // Once SetRate is refused, the next rate change shows the rate-or-volume message.
    engine.SetStatus("SpVoice.SetRate", E_INVALIDARG);
    QTest::keyClick(rate, Qt::Key_Home);
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<QString>{kRateVolumeFailed});
}

}  // namespace
