// The main window's speech: set-up as it opens, preview, saving to a WAV
// file, and the voice, format, rate and volume controls.
#include <QAbstractSlider>
#include <QFile>
#include <QSlider>
#include <algorithm>
#include <optional>

#include "speech/class_factory.h"
#include "speech/format_catalogue.h"
#include "speech/output_binding.h"
#include "speech/ui_language.h"
#include "speech/voice_list.h"
#include "ui/busy_cursor.h"
#include "ui/dialog_facade.h"
#include "ui/file_title.h"
#include "ui/orvane_dlg.h"
#include "ui/save_kinds.h"
#include "ui/save_progress.h"
#include "ui/save_wait.h"
#include "ui/sorted_combo_box.h"
#include "ui/utf16_text.h"
#include "ui/voice_combo_list.h"
#include "ui/window_texts.h"

using namespace orvane;

using ui::Utf16;

namespace {

// Speak returns at once and reads the text literally, so markup in the text is spoken rather than
// obeyed.
constexpr std::uint32_t kSpeakFlags = SPF_ASYNC | SPF_IS_NOT_XML;

// Speak stops at the first U+0000, which a paste can put into the text; the
// engine reads the other C0 controls as spaces, so this one goes as a space.
QString WholeText(QString text) {
    text.replace(QChar(u'\0'), QLatin1Char(' '));
    return text;
}

}  // namespace

namespace texts {
// Built once at static initialisation from the shared text table.
const QString kInitFailed = ui::ToQString(ui::texts::kInitFailed);
const QString kPreviewTooMuch = ui::ToQString(ui::texts::kPreviewTooMuch);
const QString kPreviewFailed = ui::ToQString(ui::texts::kPreviewFailed);
const QString kConvertTooMuch = ui::ToQString(ui::texts::kConvertTooMuch);
const QString kConvertFailed = ui::ToQString(ui::texts::kConvertFailed);
const QString kSaveDone = ui::ToQString(ui::texts::kSaveDone);
const QString kSaveFailed = ui::ToQString(ui::texts::kSaveFailed);
const QString kSaveCaption = QStringLiteral("正在保存音频文件，请稍候....");
const QString kNoticeCaption = QStringLiteral("提示");
const QString kVoiceChangeFailed = ui::ToQString(ui::texts::kVoiceChangeFailed);
const QString kUnsupportedFormat = ui::ToQString(ui::texts::kUnsupportedFormat);
const QString kRateVolumeFailed = ui::ToQString(ui::texts::kRateVolumeFailed);
}  // namespace texts

bool COrvaneDlg::InitSpeech() {
    // Voice creation comes first; without a voice nothing else is set up and the window is asked
    // to close.
    if (Failed(CoCreateInstance(SpClass::SpVoice, &m_cpVoice))) return ReportSpeechInitFailure();
    if (!SetUpSpeech()) return false;
    // Pushes the fields again once the set-up has succeeded; on failure they keep what
    // OnInitDialog put there.
    UpdateData(false);
    return true;
}

// Shows the failure, queues the close and returns false, so OnInitDialog skips the focus step.
bool COrvaneDlg::ReportSpeechInitFailure() {
    m_dialogs.FrameworkMessageBox(this, texts::kInitFailed);
    PostCloseRequest();
    return false;
}

bool COrvaneDlg::SetUpSpeech() {
    // The format list must be filled before SelectCurrentFormat searches it by format id.
    FillFormatList();
    ui::VoiceComboList voices(*m_voiceCombo);
    HRESULT status = SelectCurrentFormat();
    if (Succeeded(status)) {
        // The voice list is filled only when the current format was read, and the audio output is
        // wanted only when both steps succeeded.
        status = FillVoiceList(voices);
        m_audioOutputWanted = Succeeded(status);
    }
    // ChangeVoice runs even after a failure, with whatever the list holds; its own status is not
    // checked here.
    ChangeVoice(voices, *m_cpVoice);
    if (Failed(status)) return ReportSpeechInitFailure();
    if (Failed(m_cpVoice->SetInterest(SPFEI_ALL_TTS_EVENTS, SPFEI_ALL_TTS_EVENTS))) {
        return ReportSpeechInitFailure();
    }
    if (Failed(m_cpVoice->GetRate(&m_lRate))) return ReportSpeechInitFailure();
    // These are programmatic changes, and actionTriggered fires only for user actions, so
    // OnHScroll does not run here; one page click moves the rate by 5.
    m_rateSlider->setRange(SPMIN_RATE, SPMAX_RATE);
    m_rateSlider->setValue(m_lRate);
    m_rateSlider->setPageStep(5);
    if (Failed(m_cpVoice->GetVolume(&m_usVolume))) return ReportSpeechInitFailure();
    // Volume runs from 0 to SPMAX_VOLUME, with a page step of 10.
    m_volumeSlider->setRange(0, SPMAX_VOLUME);
    m_volumeSlider->setValue(m_usVolume);
    m_volumeSlider->setPageStep(10);
    return true;
}

void COrvaneDlg::FillFormatList() {
    for (const FormatCatalogueEntry& entry : kFormatCatalogue) {
        // Each entry's id is stored as item data, so later lookups go by id whatever order the
        // list shows.
        m_formatCombo->AddString(ui::ToQString(entry.displayName), entry.id);
    }
}

HRESULT COrvaneDlg::SelectCurrentFormat() {
    std::shared_ptr<ISpStreamFormat> stream;
    // Anything but exactly S_OK, S_FALSE included, counts as no stream: the first entry is shown
    // and success returned.
    if (m_cpVoice->GetOutputStream(&stream) != S_OK) {
        m_formatCombo->SetCurSel(0);
        return S_OK;
    }
    StreamFormat format;
    const HRESULT status = FormatFromStream(stream.get(), &format);
    // An id the list lacks gives findData -1; a format that cannot be read selects kError, and its
    // status fails the set-up.
    m_formatCombo->SetCurSel(Succeeded(status) ? m_formatCombo->findData(IdFromFormat(format))
                                               : ui::SortedComboBox::kError);
    return status;
}

void COrvaneDlg::EnsureAudioOutput() {
    // Does nothing when the speech set-up failed or once the search has run, so repeated calls
    // search at most once.
    if (!m_audioOutputWanted || m_audioOutputSought) return;
    m_audioOutputSought = true;
    FindDefaultAudioOutput();
}

void COrvaneDlg::FindDefaultAudioOutput() {
    std::shared_ptr<ISpAudio> audio;
    // On failure m_cpOutAudio stays empty, and every later format change reports the format as
    // unsupported.
    if (Succeeded(CreateDefaultAudioOutput(&audio))) m_cpOutAudio = std::move(audio);
}

void COrvaneDlg::OnBnClickedPreview() {
    ui::BusyCursor busy;
    if (!UpdateData(true)) return;
    // A negative count previews nothing; with the default 20 the first 20 UTF-16 units are spoken,
    // and a shorter text is spoken whole.
    const qsizetype count = std::max<qsizetype>(0, m_nPreviewChars);
    m_strPreview = m_strText.left(count);
    if (!m_cpVoice ||
        Failed(m_cpVoice->Speak(Utf16(WholeText(m_strPreview)), kSpeakFlags, nullptr))) {
        m_dialogs.FrameworkMessageBox(this, texts::kPreviewTooMuch);
    }
    // Resume runs whether or not Speak succeeded; without a voice both boxes appear.
    if (!m_cpVoice || Failed(m_cpVoice->Resume())) {
        m_dialogs.FrameworkMessageBox(this, texts::kPreviewFailed);
    }
}

void COrvaneDlg::OnBnClickedSave() {
    if (!UpdateData(true)) return;
    const LANGID language = GetUserDefaultUILanguage();
    ui::FileDialogOptions options;
    options.defaultSuffix = QStringLiteral("wav");
    options.initialName = QStringLiteral("Default");
    options.nameFilter = ui::WavSaveFilter();
    options.moreFilters = ui::CompressedSaveFilters(language);
    QString chosenFilter;
    // chosenFilter receives the filter the user picked; an empty optional means the dialog was
    // cancelled.
    const std::optional<QString> chosen = m_dialogs.GetSaveFileName(this, options, &chosenFilter);
    if (!chosen) return;
    const QString path = *chosen;

    m_dialogs.MessageBox(
        this,
        QStringLiteral("@1.音频文件将保存到:\n") + path +
            QStringLiteral("\n\n@2.若文字较多，保存时间可能会比较长，请耐心等待。"
                           "可以最小化窗口使其在后台工作\n") +
            QStringLiteral("\n@3.如果不想使保存的文件过大，可以选用较低品质的输出格式"),
        texts::kNoticeCaption, ui::MessageIcon::Information);

    const QString caption = windowTitle();
    // The title shows that the save is running, and it is restored after every outcome.
    setWindowTitle(texts::kSaveCaption);
    SavedRates rates;
    // The kind comes from the name's extension, or from the chosen filter when the name has none.
    const HRESULT status = SaveTextToFile(path, ui::KindOfSaveChoice(path, chosenFilter), &rates);
    // An abandoned save has already shown its boxes and a stopped one closes the window, so
    // neither gets a result box.
    if (status != kSaveAbandoned && status != kSaveStopped) {
        m_dialogs.FrameworkMessageBox(
            this, Succeeded(status) ? texts::kSaveDone +
                                          ui::WrittenRateNote(language, rates.wanted, rates.written)
                                    : texts::kSaveFailed);
    }
    setWindowTitle(caption);
    // Closing waits until the title is restored.
    if (status == kSaveStopped) close();
}

// rates must not be null. The chain stops at the first failing step, whose status stays in status;
// the empty branches exist only to keep that status.
HRESULT COrvaneDlg::SaveTextToFile(const QString& path, FileKind kind, SavedRates* rates) {
    if (!m_cpVoice) return E_FAIL;
    StreamFormat format;
    std::shared_ptr<ISpStreamFormat> old;
    std::shared_ptr<ISpStream> file;
    HRESULT status = S_OK;
    if (m_cpVoice->GetOutputStream(&old) != S_OK) {
        status = E_FAIL;
    } else if (status = FormatFromStream(old.get(), &format); Failed(status)) {
    } else if (status = BindFileStream(path, format, kind, &file, &rates->written);
               Failed(status)) {
    } else if (status = m_cpVoice->SetOutput(file, true); Failed(status)) {
    } else {
        // The wanted rate is that of the format the voice was already using, which the file stream
        // is bound with.
        rates->wanted = format.WaveFormat()->nSamplesPerSec;
        ui::BusyCursor busy;
        status = m_cpVoice->Speak(Utf16(WholeText(m_strText)), kSpeakFlags, nullptr);
        // The render never started, so the file is released and the old output restored here, and
        // the wait below is skipped.
        if (Failed(status)) {
            m_dialogs.FrameworkMessageBox(this, texts::kConvertTooMuch);
            m_dialogs.FrameworkMessageBox(this, texts::kConvertFailed);
            file.reset();
            m_cpVoice->SetOutput(old, false);
            return kSaveAbandoned;
        }
    }

    // WaitForSave runs even after a failed set-up; the progress display is created only for a
    // render that started, and it ends where the block closes.
    ui::SaveWaitResult waited;
    {
        std::optional<ui::SaveProgress> progress;
        if (Succeeded(status))
            progress.emplace(*this, *m_cpVoice, texts::kSaveCaption, *m_launcherEntry);
        waited = ui::WaitForSave(*this, *m_cpVoice, m_dialogs, m_systemMenu);
    }
    // A render that fails half-way (disk full, file removed) is a failed save.
    if (Succeeded(status) && Failed(waited.status)) status = waited.status;
    // A compressed file's last frames are written as it is finished, and
    // their failure fails the save as well.
    if (auto encoded = std::dynamic_pointer_cast<ISpEncodedStream>(file);
        encoded && kind != FileKind::Wav) {
        // Close is called only for compressed kinds; its failure counts only when the save had
        // succeeded so far.
        const HRESULT finished = encoded->Close();
        if (Succeeded(status) && Failed(finished)) status = finished;
    }
    // The file is released before the old output is restored, whatever the status.
    file.reset();
    m_cpVoice->SetOutput(old, false);
    // A quit during the wait outweighs any status, success or failure.
    return waited.quit ? kSaveStopped : status;
}

HRESULT COrvaneDlg::BindFileStream(const QString& path, const StreamFormat& format, FileKind kind,
                                   std::shared_ptr<ISpStream>* file, std::uint32_t* writtenRate) {
    FileTags tags;
    // The title a player shows: the loaded file's name, or the start of a typed text.
    tags.title = ui::SavedFileTitle(m_strTextFileName, m_strText);
    tags.software = ui::kAppName;
    // The path goes in the local file-name encoding that QFile::encodeName gives.
    return orvane::BindFileStream(QFile::encodeName(path).toStdString(), format, kind, tags, file,
                                  writtenRate);
}

void COrvaneDlg::OnCbnSelchangeVoice() {
    ui::BusyCursor busy;
    ui::VoiceComboList voices(*m_voiceCombo);
    // A missing voice and a refused change show the same message.
    if (!m_cpVoice || Failed(ChangeVoice(voices, *m_cpVoice))) {
        m_dialogs.FrameworkMessageBox(this, texts::kVoiceChangeFailed);
    }
}

void COrvaneDlg::OnCbnSelchangeFormat() {
    ui::BusyCursor busy;
    const int selected = m_formatCombo->GetCurSel();
    const SPSTREAMFORMAT id =
        selected < 0 ? SPSF_Default : m_formatCombo->itemData(selected).toInt();
    StreamFormat format;
    // FormatFromId's status is not checked; the SetFormat call below decides.
    FormatFromId(id, &format);
    // The audio output is looked for here if the first paint has not done it yet.
    EnsureAudioOutput();
    // Short-circuit order: the voice is pointed at the output only after the output has accepted
    // the format.
    const bool changed =
        m_cpOutAudio && m_cpVoice &&
        Succeeded(m_cpOutAudio->SetFormat(format.FormatId(), format.WaveFormat())) &&
        Succeeded(m_cpVoice->SetOutput(m_cpOutAudio, false));
    if (!changed) {
        m_dialogs.FrameworkMessageBox(this, texts::kUnsupportedFormat);
        // The list shows what previews and saves will use, not the refused entry.
        if (m_cpVoice) SelectCurrentFormat();
    }
}

void COrvaneDlg::OnHScroll(int scrollCode, int position, QAbstractSlider* scrollBar) {
    // The slider's own position counts, not the event's.
    Q_UNUSED(scrollCode);
    Q_UNUSED(position);
    HRESULT status = S_OK;
    // A slider other than these two leaves status at S_OK, so no message appears.
    if (m_cpVoice && scrollBar == m_volumeSlider) {
        // The mask keeps the low 16 bits; within 0 to SPMAX_VOLUME the value passes unchanged.
        status = m_cpVoice->SetVolume(
            static_cast<std::uint16_t>(m_volumeSlider->sliderPosition() & 0xFFFF));
    } else if (m_cpVoice && scrollBar == m_rateSlider) {
        status = m_cpVoice->SetRate(m_rateSlider->sliderPosition());
    }
    if (Failed(status)) m_dialogs.FrameworkMessageBox(this, texts::kRateVolumeFailed);
}
