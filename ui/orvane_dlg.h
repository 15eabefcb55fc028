// The main window: the text, the speech objects and every control the user
// touches, the exchange between the edit fields and their members, and the
// routing of the window's events to their handlers.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <memory>

#include "speech/speech_engine.h"
#include "ui/text_loading.h"
#include "ui/url_opener.h"

class QAbstractSlider;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;

namespace orvane::ui {
class DataExchange;
class IDialogs;
class LauncherEntry;
class SortedComboBox;
class TextArea;
}  // namespace orvane::ui

class COrvaneDlg : public QDialog {
    Q_OBJECT

  public:
    // System commands, as the system menu sends them.
    static constexpr unsigned SC_MINIMIZE = 0xF020;
    static constexpr unsigned SC_MAXIMIZE = 0xF030;
    static constexpr unsigned SC_CLOSE = 0xF060;
    static constexpr unsigned SC_RESTORE = 0xF120;

    explicit COrvaneDlg(orvane::ui::IDialogs& dialogs, QWidget* parent = nullptr);
    ~COrvaneDlg() override;

    // true: controls into members (may fail with the integer message);
    // false: members into controls.
    bool UpdateData(bool saveAndValidate = true);

    // Where "View My Qzone" sends the home page.
    void SetUrlOpener(orvane::ui::UrlOpener openUrl);
    // The locking and the memory gauge "打开文件" relies on.
    void SetTextFileAccess(orvane::TextFileAccess access);

    // The system menu, shown as the context menu of the window's free area.
    QMenu* SystemMenu() const { return m_systemMenu; }
    void OnSysCommand(unsigned id);

    // The icon a drag of the minimised window shows.
    QIcon OnQueryDragIcon() const;

  protected:
    virtual void DoDataExchange(orvane::ui::DataExchange& dx);

    // Runs once, as the window opens; false when the window is closing.
    virtual bool OnInitDialog();
    // Creates the speech objects and fills the lists; false when set-up
    // failed and the window has been asked to close.
    virtual bool InitSpeech();
    virtual void OnOK();
    virtual void OnCancel();

    virtual void OnBnClickedPreview();
    virtual void OnBnClickedSave();
    virtual void OnBnClickedOpenFile();
    virtual void OnBnClickedClear();
    virtual void OnBnClickedAbout();
    virtual void OnCbnSelchangeVoice();
    virtual void OnCbnSelchangeFormat();
    // Every scroll event of either slider; position is the event's own.
    virtual void OnHScroll(int scrollCode, int position, QAbstractSlider* scrollBar);

    // Asks the window to close once the current event is done.
    void PostCloseRequest();
    orvane::ui::IDialogs& Dialogs() const { return m_dialogs; }

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    // Controls (children of the window).
    QPushButton* m_previewButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_openFileButton = nullptr;
    QSlider* m_rateSlider = nullptr;
    orvane::ui::SortedComboBox* m_voiceCombo = nullptr;
    orvane::ui::TextArea* m_textEdit = nullptr;
    orvane::ui::SortedComboBox* m_formatCombo = nullptr;
    QSlider* m_volumeSlider = nullptr;
    QPushButton* m_clearButton = nullptr;
    QLineEdit* m_previewCharsEdit = nullptr;
    QPushButton* m_aboutButton = nullptr;

  private:
    void ConnectControls();
    void ConnectSlider(QSlider* slider);
    void BuildSystemMenu();
    void AddAboutToSystemMenu();
    void CentreOnWorkArea();
    void FocusFirstControl();
    void RunAboutBox();

    // Speech set-up as the window opens, in its order.
    bool SetUpSpeech();
    bool ReportSpeechInitFailure();
    void FillFormatList();
    orvane::HRESULT SelectCurrentFormat();
    void FindDefaultAudioOutput();
    // The default audio output is looked for once, right after the first
    // paint (its trial open waits for the sound server), or before, the
    // first time it is needed.
    void EnsureAudioOutput();

    // Saving: the status of the render into the file at path, or
    // kSaveAbandoned when the text was refused and the user already told, or
    // kSaveStopped when the user stopped it to quit.
    static constexpr orvane::HRESULT kSaveAbandoned = orvane::ToStatus(0x80045FFF);
    static constexpr orvane::HRESULT kSaveStopped = orvane::ToStatus(0x80045FFE);
    struct SavedRates {
        std::uint32_t wanted = 0;   // the output format's
        std::uint32_t written = 0;  // the file's, which a compressed kind may raise
    };
    orvane::HRESULT SaveTextToFile(const QString& path, orvane::FileKind kind, SavedRates* rates);
    orvane::HRESULT BindFileStream(const QString& path, const orvane::StreamFormat& format,
                                   orvane::FileKind kind, std::shared_ptr<orvane::ISpStream>* file,
                                   std::uint32_t* writtenRate);

    orvane::ui::IDialogs& m_dialogs;
    orvane::ui::UrlOpener m_openUrl;
    orvane::TextFileAccess m_textFileAccess;
    QMenu* m_systemMenu = nullptr;
    bool m_opened = false;
    bool m_audioOutputWanted = false;  // the speech set-up succeeded
    bool m_audioOutputSought = false;
    // The task bar's view of a save.
    std::unique_ptr<orvane::ui::LauncherEntry> m_launcherEntry;

  protected:
    // Members in their order: destruction frees the preview text, releases the
    // audio output and then the voice engine, and frees the text.
    QIcon m_hIcon;
    QString m_strText;
    // The name, without folder and extension, of the file the text was loaded
    // from; empty for a typed text.
    QString m_strTextFileName;
    std::shared_ptr<orvane::ISpVoice> m_cpVoice;
    std::shared_ptr<orvane::ISpAudio> m_cpOutAudio;
    std::int32_t m_lRate = 0;
    std::uint16_t m_usVolume = 0;
    QString m_strPreview;
    std::int32_t m_nPreviewChars = 20;
};

// Where a minimised window draws its icon: centred, rounding toward zero.
QPoint MinimizedIconPosition(const QSize& client, const QSize& icon);
