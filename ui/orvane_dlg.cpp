/*
 * Builds the main window from its dialog template and wires its controls, system menu and keys to
 * their handlers. Set-up happens in two stages: the constructor finds the controls and connects
 * them, and the first show runs OnInitDialog, which fills the fields and then runs InitSpeech.
 * UpdateData moves m_strText and m_nPreviewChars between the members and the edit fields, in
 * either direction. Slider actions, Enter, Escape, closing and the system menu are each turned
 * into a handler call, so every path ends in OnOK, OnCancel, OnHScroll, OnSysCommand or a button
 * handler.
 */
#include "ui/orvane_dlg.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QTextDocument>

#include "resources/dialog_templates.h"
#include "resources/resource.h"
#include "resources/resource_loader.h"
#include "ui/about_dlg.h"
#include "ui/data_exchange.h"
#include "ui/dialog_facade.h"
#include "ui/file_title.h"
#include "ui/help_request.h"
#include "ui/launcher_entry.h"
#include "ui/sorted_combo_box.h"
#include "ui/template_controls.h"
#include "ui/text_area.h"
#include "ui/text_open_command.h"

namespace res = orvane::res;
namespace ui = orvane::ui;

namespace {

// Trackbar scroll codes, as the scroll handler receives them.
enum TrackbarCode : int {
    TB_LINEUP = 0,
    TB_LINEDOWN = 1,
    TB_PAGEUP = 2,
    TB_PAGEDOWN = 3,
    TB_THUMBPOSITION = 4,
    TB_THUMBTRACK = 5,
    TB_TOP = 6,
    TB_BOTTOM = 7,
    TB_ENDTRACK = 8,
};

// Maps a slider action to the trackbar code OnHScroll expects; a plain drag (SliderMove) and any
// other unlisted action fall to TB_THUMBTRACK.
int TrackbarCodeOf(int sliderAction) {
    switch (sliderAction) {
        case QAbstractSlider::SliderSingleStepSub:
            return TB_LINEUP;
        case QAbstractSlider::SliderSingleStepAdd:
            return TB_LINEDOWN;
        case QAbstractSlider::SliderPageStepSub:
            return TB_PAGEUP;
        case QAbstractSlider::SliderPageStepAdd:
            return TB_PAGEDOWN;
        case QAbstractSlider::SliderToMinimum:
            return TB_TOP;
        case QAbstractSlider::SliderToMaximum:
            return TB_BOTTOM;
        default:
            return TB_THUMBTRACK;
    }
}

// Looks up a template control by its id; the cast gives null when the widget found is not a T.
template <typename T>
T* Control(QWidget* window, int id) {
    return qobject_cast<T*>(ui::FindControl(window, id));
}

// True for Return or Enter with no modifier; keypad Enter carries KeypadModifier, so that one
// combination is accepted too, while Return with any modifier is not.
bool IsPlainEnter(const QKeyEvent* event) {
    const int key = event->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    return modifiers == Qt::NoModifier || (modifiers == Qt::KeypadModifier && key == Qt::Key_Enter);
}

}  // namespace

// An odd leftover pixel goes before the icon: a 33-pixel client and a 32-pixel icon give (33 - 32
// + 1) / 2 = 1.
QPoint MinimizedIconPosition(const QSize& client, const QSize& icon) {
    return QPoint((client.width() - icon.width() + 1) / 2,
                  (client.height() - icon.height() + 1) / 2);
}

COrvaneDlg::COrvaneDlg(ui::IDialogs& dialogs, QWidget* parent)
    : QDialog(parent),
      m_dialogs(dialogs),
      m_openUrl(ui::DesktopUrlOpener()),
      m_launcherEntry(std::make_unique<ui::LauncherEntry>()),
      m_hIcon(res::LoadResourceIcon(res::IDR_MAINFRAME)) {
    setObjectName(QStringLiteral("orvaneDialog"));
    // A window of its own (taskbar entry, minimise box), never resizable.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The template creates every child control, so the lookups below must follow it; a lookup
    // whose id or type does not match leaves its member null.
    ui::BuildFromTemplate(this, res::MainDialogTemplate(), m_hIcon);

    m_previewButton = Control<QPushButton>(this, res::IDC_PREVIEW);
    m_saveButton = Control<QPushButton>(this, res::IDC_SAVE);
    m_openFileButton = Control<QPushButton>(this, res::IDC_OPEN_FILE);
    m_rateSlider = Control<QSlider>(this, res::IDC_RATE);
    m_voiceCombo = Control<ui::SortedComboBox>(this, res::IDC_VOICE);
    m_textEdit = Control<ui::TextArea>(this, res::IDC_TEXT);
    m_formatCombo = Control<ui::SortedComboBox>(this, res::IDC_FORMAT);
    m_volumeSlider = Control<QSlider>(this, res::IDC_VOLUME);
    m_clearButton = Control<QPushButton>(this, res::IDC_CLEAR);
    m_previewCharsEdit = Control<QLineEdit>(this, res::IDC_PREVIEW_CHARS);
    m_aboutButton = Control<QPushButton>(this, res::IDC_ABOUT);

    // Connecting needs the control pointers just found, so it comes after the lookups.
    ConnectControls();
    BuildSystemMenu();
    ui::InstallHelpKey(this, res::IDD_ORVANE_DIALOG, m_dialogs);
}

// Only connections from a direct child to this window are cut; the system menu is a child too, so
// its signals go as well.
COrvaneDlg::~COrvaneDlg() {
    // Hiding the window as it goes moves the focus, and controls report that;
    // their handlers belong to an object that is already half gone.
    for (QObject* child : children()) QObject::disconnect(child, nullptr, this, nullptr);
}

void COrvaneDlg::SetUrlOpener(ui::UrlOpener openUrl) { m_openUrl = std::move(openUrl); }

void COrvaneDlg::SetTextFileAccess(orvane::TextFileAccess access) {
    m_textFileAccess = std::move(access);
}

void COrvaneDlg::ConnectControls() {
    // The lambdas drop the clicked signal's checked argument, so each button just calls its
    // handler.
    connect(m_previewButton, &QPushButton::clicked, this, [this] { OnBnClickedPreview(); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { OnBnClickedSave(); });
    connect(m_openFileButton, &QPushButton::clicked, this, [this] { OnBnClickedOpenFile(); });
    connect(m_clearButton, &QPushButton::clicked, this, [this] { OnBnClickedClear(); });
    connect(m_aboutButton, &QPushButton::clicked, this, [this] { OnBnClickedAbout(); });
    // Only the user's choices count: a selection made by the program is silent.
    connect(m_voiceCombo, &QComboBox::activated, this, [this] { OnCbnSelchangeVoice(); });
    connect(m_formatCombo, &QComboBox::activated, this, [this] { OnCbnSelchangeFormat(); });
    // Both sliders report through OnHScroll, which tells them apart by the pointer passed.
    ConnectSlider(m_rateSlider);
    ConnectSlider(m_volumeSlider);
    // Once the user empties the text area, what comes next is a typed text.
    connect(m_textEdit, &QPlainTextEdit::textChanged, this, [this] {
        // With the name cleared, a later save takes its title from the start of the typed text
        // instead.
        if (m_textEdit->document()->isEmpty()) m_strTextFileName.clear();
    });
}

void COrvaneDlg::ConnectSlider(QSlider* slider) {
    // Every user action on the slider is one scroll event. The slider already
    // stands at its new place, so asking it for its value gives that place.
    connect(slider, &QAbstractSlider::actionTriggered, this, [this, slider](int action) {
        // sliderPosition already holds the new place while value still lags; setting value first
        // makes both agree before the handler runs.
        slider->setValue(slider->sliderPosition());
        OnHScroll(TrackbarCodeOf(action), slider->sliderPosition(), slider);
    });
    connect(slider, &QAbstractSlider::sliderReleased, this, [this, slider] {
        // A release ends the drag the way a trackbar does: the final position first, then
        // TB_ENDTRACK with position 0.
        OnHScroll(TB_THUMBPOSITION, slider->sliderPosition(), slider);
        OnHScroll(TB_ENDTRACK, 0, slider);
    });
}

void COrvaneDlg::BuildSystemMenu() {
    // The menu is a child of the window, so Qt deletes it with the window.
    m_systemMenu = new QMenu(this);
    m_systemMenu->setObjectName(QStringLiteral("systemMenu"));
    // Each action carries its command code as data; the triggered connection below passes that
    // code to OnSysCommand.
    auto add = [this](const char* text, unsigned command) {
        QAction* action = m_systemMenu->addAction(QString::fromUtf8(text));
        action->setData(command);
        return action;
    };
    QAction* restore = add("还原(&R)", SC_RESTORE);
    add("最小化(&N)", SC_MINIMIZE);
    // Neither resizable nor maximisable: shown, never available.
    add("最大化(&X)", SC_MAXIMIZE)->setEnabled(false);
    m_systemMenu->addSeparator();
    add("关闭(&C)", SC_CLOSE);
    // Restore is re-checked each time the menu opens, so it is enabled only while the window is
    // minimised.
    connect(m_systemMenu, &QMenu::aboutToShow, this,
            [this, restore] { restore->setEnabled(isMinimized()); });
    connect(m_systemMenu, &QMenu::triggered, this,
            [this](QAction* action) { OnSysCommand(action->data().toUInt()); });
}

// Appends the about entry after Close; with an empty resource string neither the entry nor its
// separator is added.
void COrvaneDlg::AddAboutToSystemMenu() {
    const QString about = res::LoadResourceString(res::IDS_ABOUTBOX);
    if (about.isEmpty()) return;
    m_systemMenu->addSeparator();
    QAction* action = m_systemMenu->addAction(about);
    action->setData(res::IDM_ABOUTBOX);
}

// Returns false when any exchange step reported failure.
bool COrvaneDlg::UpdateData(bool saveAndValidate) {
    ui::DataExchange dx(saveAndValidate, this, m_dialogs);
    DoDataExchange(dx);
    return !dx.Failed();
}

void COrvaneDlg::DoDataExchange(ui::DataExchange& dx) {
    // The text goes first, then the preview count, in both directions.
    dx.Text(m_textEdit, m_strText);
    dx.Text(m_previewCharsEdit, m_nPreviewChars);
}

bool COrvaneDlg::OnInitDialog() {
    // Pushes the initial members into the fields, such as the preview count of 20, before the
    // speech set-up.
    UpdateData(false);
    AddAboutToSystemMenu();
    setWindowIcon(m_hIcon);
    // The result decides whether the first control gets focus; false means a close is already
    // queued.
    return InitSpeech();
}

void COrvaneDlg::OnOK() {
    // A failed validation leaves the window open.
    if (!UpdateData(true)) return;
    accept();
}

void COrvaneDlg::OnCancel() { reject(); }

void COrvaneDlg::OnBnClickedOpenFile() {
    QString path;
    // When no file is opened the method returns at once, leaving the text area and the file name
    // as they were.
    if (!ui::OpenTextFile(m_dialogs, this, m_strText, path, m_textFileAccess)) return;
    UpdateData(false);
    // Only once the text area shows the text: showing it may empty the area
    // on the way, which forgets the name.
    m_strTextFileName = ui::TextFileTitle(path);
}

void COrvaneDlg::OnBnClickedClear() {
    // Emptying the member and pushing it out empties the text area, whose textChanged handler then
    // forgets the file name.
    m_strText.clear();
    UpdateData(false);
}

void COrvaneDlg::OnBnClickedAbout() { RunAboutBox(); }

void COrvaneDlg::OnSysCommand(unsigned id) {
    // The low four bits are masked off before matching, so a code with them set still selects its
    // case; unknown codes do nothing.
    switch (id & 0xFFF0) {
        case res::IDM_ABOUTBOX:
            RunAboutBox();
            break;
        case SC_MINIMIZE:
            showMinimized();
            break;
        case SC_RESTORE:
            showNormal();
            break;
        case SC_CLOSE:
            close();
            break;
        default:
            break;
    }
}

QIcon COrvaneDlg::OnQueryDragIcon() const { return m_hIcon; }

void COrvaneDlg::RunAboutBox() {
    // Runs modally: the call returns only once the about box is closed.
    CAboutDlg about(m_dialogs, m_openUrl, this);
    about.exec();
}

void COrvaneDlg::PostCloseRequest() {
    // Queued, so the close runs only after the current event, such as the first show that runs the
    // set-up, has finished.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void COrvaneDlg::CentreOnWorkArea() {
    // Uses the primary screen whichever screen the window is on; without a screen the window stays
    // where it is.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    // The whole window, frame included, as far as the platform knows it yet.
    QRect frame = frameGeometry();
    // availableGeometry leaves out task bars and docks, so the window is centred in the usable
    // area.
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void COrvaneDlg::FocusFirstControl() { m_previewButton->setFocus(Qt::TabFocusReason); }

void COrvaneDlg::showEvent(QShowEvent* event) {
    // The first show only: later shows neither re-centre the window nor rerun the set-up.
    if (!m_opened) {
        m_opened = true;
        CentreOnWorkArea();
        if (OnInitDialog()) FocusFirstControl();
    }
    QDialog::showEvent(event);
}

void COrvaneDlg::keyPressEvent(QKeyEvent* event) {
    // Enter reaches the window when the focused control did not take it (the
    // text area does): on a push button it clicks that button, anywhere else
    // it is the accept command.
    if (IsPlainEnter(event)) {
        // Only a button in this window is clicked; a focused button in another window falls
        // through to OnOK.
        if (auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget())) {
            if (button->window() == this) {
                button->click();
                return;
            }
        }
        OnOK();
        return;
    }
    // Escape, as the platform's cancel key, rejects the window.
    if (event->matches(QKeySequence::Cancel)) {
        OnCancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void COrvaneDlg::closeEvent(QCloseEvent* event) {
    // reject() hides the window, so a close that arrives while it is hidden does not run OnCancel
    // again; the close itself is never refused.
    if (isVisible()) OnCancel();
    event->accept();
}

void COrvaneDlg::contextMenuEvent(QContextMenuEvent* event) {
    // Right-clicking the window's free area opens the system menu at the cursor.
    m_systemMenu->popup(event->globalPos());
    event->accept();
}

void COrvaneDlg::paintEvent(QPaintEvent* event) {
    // Each paint before the search queues a call; EnsureAudioOutput checks the flags again, so
    // several queued calls still search only once.
    if (m_audioOutputWanted && !m_audioOutputSought) {
        QMetaObject::invokeMethod(this, &COrvaneDlg::EnsureAudioOutput, Qt::QueuedConnection);
    }
    // Minimised, the window paints only its background and the centred large icon.
    if (!isMinimized()) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    // The icon's edge length is the style's large-icon metric, and the pixmap is drawn at that
    // size.
    const int extent = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
    const QSize iconSize(extent, extent);
    painter.drawPixmap(MinimizedIconPosition(size(), iconSize), m_hIcon.pixmap(iconSize));
}
