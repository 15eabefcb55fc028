#include "ui/dialog_facade.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSpacerItem>

namespace orvane::ui {

namespace {

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Critical:
            return QMessageBox::Critical;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Warning:
            break;
    }
    return QMessageBox::Warning;
}

// Room for the frame's own buttons beside a caption: window menu, minimise,
// maximise and close, each about a title bar square, and some padding.
constexpr int kFrameButtonSlots = 5;
constexpr int kTitleBarPadding = 8;

// Qt sizes a box for its text; a window manager cuts the caption that does
// not fit beside its buttons ("O…"). Widen the box's layout so it fits.
void MakeRoomForCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) return;
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    const int width = metrics.horizontalAdvance(box.windowTitle()) +
                      kFrameButtonSlots * (metrics.height() + kTitleBarPadding);
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

// A name typed without a suffix that names no existing file gets the default
// suffix; not every file dialog (a desktop's own, for one) adds it.
QString WithDefaultSuffix(const QString& path, const QString& suffix) {
    const QFileInfo file(path);
    if (suffix.isEmpty() || !file.suffix().isEmpty() || file.exists()) return path;
    return path + QLatin1Char('.') + suffix;
}

QString SuffixFor(const QString& filter, const QString& defaultSuffix) {
    const QString suffix = SuffixOfFilter(filter);
    return suffix.isEmpty() ? defaultSuffix : suffix;
}

std::optional<QString> RunFileDialog(QWidget* owner, QFileDialog::AcceptMode mode,
                                     const FileDialogOptions& options, QString* chosenFilter) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(options.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setDefaultSuffix(options.defaultSuffix);
    if (!options.nameFilter.isEmpty()) {
        dialog.setNameFilters(QStringList{options.nameFilter} + options.moreFilters);
    }
    // The suffix follows the type the user picks, so "book" under MP3 is book.mp3.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
        dialog.setDefaultSuffix(SuffixFor(filter, options.defaultSuffix));
    });
    if (!options.initialName.isEmpty()) dialog.selectFile(options.initialName);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.confirmOverwrite);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    const QString filter = dialog.selectedNameFilter();
    if (chosenFilter != nullptr) *chosenFilter = filter;
    return WithDefaultSuffix(chosen.front(), SuffixFor(filter, options.defaultSuffix));
}

}  // namespace

MessageAnswer IDialogs::FrameworkMessageBox(QWidget* owner, const QString& text, MessageIcon icon) {
    return MessageBox(owner, text, QString::fromUtf8(kAppName), icon);
}

MessageAnswer QtDialogs::MessageBox(QWidget* owner, const QString& text, const QString& caption,
                                    MessageIcon icon) {
    QMessageBox box(ToQtIcon(icon), caption, text, QMessageBox::Ok, owner);
    MakeRoomForCaption(box);
    box.exec();
    return MessageAnswer::Ok;
}

MessageAnswer QtDialogs::AskYesNo(QWidget* owner, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    owner);
    // The safe answer is the one a reflexive Enter or Escape gives: a question
    // here asks whether to give up work under way.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    MakeRoomForCaption(box);
    return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

std::optional<QString> QtDialogs::GetSaveFileName(QWidget* owner, const FileDialogOptions& options,
                                                  QString* chosenFilter) {
    return RunFileDialog(owner, QFileDialog::AcceptSave, options, chosenFilter);
}

std::optional<QString> QtDialogs::GetOpenFileName(QWidget* owner,
                                                  const FileDialogOptions& options) {
    return RunFileDialog(owner, QFileDialog::AcceptOpen, options, nullptr);
}

QString SuffixOfFilter(const QString& filter) {
    static const QRegularExpression kFirstPattern(QStringLiteral(R"(\(\*\.([^ )*?]+))"));
    const QRegularExpressionMatch match = kFirstPattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace orvane::ui
