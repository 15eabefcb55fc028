// The real boxes and file dialogs behind the facade, opened offscreen and
// answered from a timer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <memory>

#include "tests/ui/support/modal_watch.h"
#include "ui/dialog_facade.h"

namespace {

using orvane::ui::FileDialogOptions;
using orvane::ui::MessageIcon;
using orvane::ui::QtDialogs;
using orvane::ui::testing::WhenModalAppears;

// What the next message box showed; it is answered with `click`.
struct SeenBox {
    QString title;
    QString text;
    // Starts at NoIcon so that a box never seen cannot match an expected icon.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Arms a step that records the next modal box and clicks the given button. The returned flag is
// what each test asserts after its blocking call, to know the step really ran.
std::shared_ptr<bool> AnswerNextBox(QMessageBox::StandardButton click, SeenBox* seen) {
    return WhenModalAppears([click, seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        // The click closes the box and ends its modal loop, which is what lets the facade call
        // under test return.
        box->button(click)->click();
    });
}

// Each MessageIcon must show as the matching QMessageBox icon, with the caption Orvane and an OK
// button alone, for a box with no owner.
TEST(QtDialogs, FrameworkBoxIsCaptionedWithTheProgramsNameAndItsIcon) {
    struct Case {
        MessageIcon icon;
        QMessageBox::Icon shown;
    };
    const Case cases[] = {{MessageIcon::Warning, QMessageBox::Warning},
                          {MessageIcon::Critical, QMessageBox::Critical},
                          {MessageIcon::Information, QMessageBox::Information}};
    for (const Case& c : cases) {
        SeenBox seen;
        // The answer is armed before the call because the facade call blocks until the box is
        // closed.
        auto ran = AnswerNextBox(QMessageBox::Ok, &seen);
        QtDialogs dialogs;
        dialogs.FrameworkMessageBox(nullptr, QStringLiteral("保存完成！"), c.icon);
        ASSERT_TRUE(*ran);
        EXPECT_EQ(seen.title, QStringLiteral("Orvane"));
        EXPECT_EQ(seen.text, QStringLiteral("保存完成！"));
        EXPECT_EQ(seen.icon, c.shown);
        EXPECT_EQ(seen.buttons, QMessageBox::Ok);
    }
}

// Answering Yes and then No shows that the facade's result follows the button clicked, with a
// question icon and exactly Yes and No offered.
TEST(QtDialogs, QuestionHasTheStandardYesAndNoButtonsAndReturnsTheOneClicked) {
    using orvane::ui::MessageAnswer;
    for (const QMessageBox::StandardButton clicked : {QMessageBox::Yes, QMessageBox::No}) {
        SeenBox seen;
        auto ran = AnswerNextBox(clicked, &seen);
        QtDialogs dialogs;
        const MessageAnswer answer =
            dialogs.AskYesNo(nullptr, QStringLiteral("要停止吗？"), QStringLiteral("Orvane"));
        ASSERT_TRUE(*ran);
        EXPECT_EQ(seen.title, QStringLiteral("Orvane"));
        EXPECT_EQ(seen.icon, QMessageBox::Question);
        EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(answer, clicked == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No);
    }
}

// With a single filter and no pick, accepting "speech" must give speech.wav, in save mode and
// without an overwrite question. nullptr means the picked filter is not reported back.
TEST(QtDialogs, SaveDialogTakesItsOptionsAndAddsTheSuffix) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    FileDialogOptions options;
    options.defaultSuffix = QStringLiteral("wav");
    options.initialName = QStringLiteral("Default");
    options.nameFilter = QStringLiteral("音频文件 (*.wav)");

    // Each starts opposite to what is expected, so a step that never ran cannot pass.
    bool confirmsOverwrite = true;
    QString suffix;
    QStringList filters;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    auto ran = WhenModalAppears([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        suffix = dialog->defaultSuffix();
        filters = dialog->nameFilters();
        mode = dialog->acceptMode();
        // The directory is set to the temporary folder so the chosen file lands there, and
        // "speech" is typed without a suffix for the dialog to add "wav".
        dialog->setDirectory(folder.path());
        dialog->selectFile(folder.filePath(QStringLiteral("speech")));
        static_cast<QDialog*>(dialog)->accept();  // as the dialog's own button does
    });
    QtDialogs dialogs;
    const std::optional<QString> chosen = dialogs.GetSaveFileName(nullptr, options, nullptr);
    ASSERT_TRUE(*ran);
    EXPECT_EQ(mode, QFileDialog::AcceptSave);
    EXPECT_FALSE(confirmsOverwrite);
    EXPECT_EQ(suffix, QStringLiteral("wav"));
    EXPECT_EQ(filters, QStringList{QStringLiteral("音频文件 (*.wav)")});
    ASSERT_TRUE(chosen.has_value());
    // cleanPath on both sides removes separator and dot differences between the dialog's path and
    // the one built here.
    EXPECT_EQ(QDir::cleanPath(*chosen).toStdString(),
              QDir::cleanPath(folder.filePath("speech.wav")).toStdString());
}

// The suffix follows the type picked in the dialog, and the facade says
// which type that was; a suffix the user typed is kept.
TEST(QtDialogs, SaveDialogAddsThePickedTypesSuffixAndReportsTheType) {
    struct PickCase {
        const char* typed;
        int filter;  // index in the dialog's list
        const char* expectedName;
    };
    // The dialog lists nameFilter first and moreFilters after it, so index 1 is MP3 and 3 is FLAC.
    // The last case picks MP3 yet keeps the typed ".ogg".
    const PickCase cases[] = {{"speech", 1, "speech.mp3"},
                              {"speech", 3, "speech.flac"},
                              {"speech", 0, "speech.wav"},
                              {"speech.ogg", 1, "speech.ogg"}};
    for (const PickCase& pick : cases) {
        SCOPED_TRACE(pick.typed);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        FileDialogOptions options;
        options.defaultSuffix = QStringLiteral("wav");
        options.nameFilter = QStringLiteral("音频文件 (*.wav)");
        options.moreFilters = {QStringLiteral("MP3 音频 (*.mp3)"),
                               QStringLiteral("Opus 音频 (*.opus)"),
                               QStringLiteral("FLAC 无损音频 (*.flac)")};
        QStringList filters;
        auto ran = WhenModalAppears([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            filters = dialog->nameFilters();
            dialog->setDirectory(folder.path());
            dialog->selectNameFilter(filters.value(pick.filter));
            emit dialog->filterSelected(filters.value(pick.filter));  // as picking it does
            dialog->selectFile(folder.filePath(QString::fromUtf8(pick.typed)));
            static_cast<QDialog*>(dialog)->accept();
        });
        QtDialogs dialogs;
        QString chosenFilter;
        const std::optional<QString> chosen =
            dialogs.GetSaveFileName(nullptr, options, &chosenFilter);
        ASSERT_TRUE(*ran);
        ASSERT_EQ(filters.size(), 4);
        EXPECT_EQ(filters.front(), QStringLiteral("音频文件 (*.wav)"));
        // chosenFilter receives the full filter string that was picked, not just its suffix.
        EXPECT_EQ(chosenFilter, filters.value(pick.filter));
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(QDir::cleanPath(*chosen).toStdString(),
                  QDir::cleanPath(folder.filePath(pick.expectedName)).toStdString());
    }
}

// fileMustExist shows as a dialog that only accepts existing files, and rejecting it gives nullopt
// rather than an empty path.
TEST(QtDialogs, CancelledOpenDialogGivesNothing) {
    FileDialogOptions options;
    options.defaultSuffix = QStringLiteral("txt");
    options.nameFilter = QStringLiteral("文本文档 (*.txt)");
    options.fileMustExist = true;
    // AnyFile is the opposite of the expected mode, so the check fails if the step never ran.
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    auto ran = WhenModalAppears([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        fileMode = dialog->fileMode();
        dialog->reject();
    });
    QtDialogs dialogs;
    EXPECT_EQ(dialogs.GetOpenFileName(nullptr, options), std::nullopt);
    ASSERT_TRUE(*ran);
    EXPECT_EQ(fileMode, QFileDialog::ExistingFile);
}

}  // namespace
