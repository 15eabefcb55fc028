// "打开文件" and "清空编辑框" driven through the window's controls, with the
// file dialog answered in advance and real files on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/loading/test_files.h"
#include "tests/support/scripted_engine.h"
#include "tests/ui/support/scripted_dialogs.h"
#include "ui/orvane_dlg.h"
#include "ui/text_decoder.h"
#include "ui/text_loading.h"

namespace orvane {
namespace {

using ui::MessageIcon;
using ui::testing::ScriptedDialogs;

// Re-exposes two protected dialog members as public so tests can read the window's data directly.
// It inherits the constructors and adds no behaviour.
class LoadingDlg : public COrvaneDlg {
  public:
    using COrvaneDlg::COrvaneDlg;
    using COrvaneDlg::m_nPreviewChars;
    using COrvaneDlg::m_strText;
};

// The text in the charset the window reads files in (the locale's).
std::optional<std::string> InLocaleCharset(const std::u16string& text) {
    // Returns nullopt when iconv cannot convert the text into the locale's charset. WriteText
    // turns that into an empty path.
    return test::EncodeText(text, LocaleCharset().c_str());
}

// The size is passed explicitly, so the view need not end in a null unit.
QString Q(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// CR LF must be replaced before lone CR. Done the other way, "a\r\nb" would become "a\n\nb" and
// gain a line. With this order, "a\r\nb\rc" becomes "a\nb\nc".
QString ShownWithNewlines(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

class LoadingWindowTest : public testing::Test {
  protected:
    // The engine is registered before the window is built. The window gets dialogs_, which records
    // its boxes and file dialogs instead of showing them.
    void SetUp() override {
        registration_ = engine_.Register();
        dlg_ = std::make_unique<LoadingDlg>(dialogs_);
        dlg_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get()));
        // The streamed message is evaluated only on failure, so front() is never called on an
        // empty list.
        ASSERT_TRUE(dialogs_.Boxes().empty()) << dialogs_.Boxes().front().text.toStdString();
        text_ = dlg_->findChild<QPlainTextEdit*>(QStringLiteral("textEdit"));
        previewChars_ = dlg_->findChild<QLineEdit*>(QStringLiteral("previewCharsEdit"));
        ASSERT_NE(text_, nullptr);
        ASSERT_NE(previewChars_, nullptr);
    }

    // Closes the window before any fixture member is destroyed, so the scratch directory, engine
    // and recorded dialogs outlive it.
    void TearDown() override { dlg_.reset(); }

    void Click(const char* button) {
        auto* widget = dlg_->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(widget, nullptr) << button;
        QTest::mouseClick(widget, Qt::LeftButton);
    }

    // The answer is queued before the click so it is waiting when the button asks for a file.
    // CancelledDialogChangesNothing passes nullopt to cancel.
    void Open(const std::optional<QString>& answer) {
        dialogs_.QueueOpenFileAnswer(answer);
        Click("openFileButton");
    }

    // A file in the locale's charset; skips when that charset cannot hold it.
    std::string WriteText(const std::string& name, const std::u16string& text) {
        const std::optional<std::string> bytes = InLocaleCharset(text);
        // An empty path means the charset cannot hold the text. Only some callers check for it and
        // skip.
        if (!bytes) return {};
        return dir_.Write(name, *bytes);
    }

    void TypeInto(QWidget* widget, const QString& keys) {
        widget->setFocus();
        QTest::keyClicks(widget, keys);
    }

    // Selecting everything first makes typing replace the value. The assert fails if the field did
    // not end up holding exactly the typed keys.
    void ReplacePreviewChars(const QString& value) {
        previewChars_->selectAll();
        TypeInto(previewChars_, value);
        ASSERT_EQ(previewChars_->text(), value);
    }

    // Declared in the order SetUp uses them: the engine and its registration, then the recorder
    // the window is built with.
    scripted::ScriptedEngine engine_;
    scripted::ScriptedEngine::Registration registration_;
    ScriptedDialogs dialogs_;
    std::unique_ptr<LoadingDlg> dlg_;
    QPlainTextEdit* text_ = nullptr;
    QLineEdit* previewChars_ = nullptr;
    test::ScratchDir dir_;
};

TEST_F(LoadingWindowTest, OpenAsksForAnExistingTextFileAndShowsIt) {
    // Mixes hanzi and ASCII, uses CR LF endings and includes an empty line.
    const std::u16string content = u"第一行 first line\r\n第二行\r\n\r\n最后一行";
    const std::string path = WriteText("story.txt", content);
    if (path.empty()) GTEST_SKIP() << "the locale's charset " << LocaleCharset() << " has no hanzi";

    Open(QString::fromStdString(path));

    ASSERT_EQ(dialogs_.FileDialogs().size(), 1u);
    const ui::testing::RecordedFileDialog& asked = dialogs_.FileDialogs().front();
    EXPECT_EQ(asked.kind, ui::testing::FileDialogKind::Open);
    EXPECT_EQ(asked.options.defaultSuffix, QStringLiteral("txt"));
    EXPECT_EQ(asked.options.nameFilter, QStringLiteral("文本文档 (*.txt)"));
    EXPECT_TRUE(asked.options.fileMustExist);
    EXPECT_TRUE(asked.options.initialName.isEmpty());
    EXPECT_EQ(asked.owner, dlg_.get());

    EXPECT_TRUE(dialogs_.Boxes().empty());
    // The stored text keeps CR LF, while the text area reports plain newlines.
    EXPECT_EQ(dlg_->m_strText, Q(content));  // line endings as in the file
    EXPECT_EQ(text_->toPlainText(), ShownWithNewlines(Q(content)));
    // The file is closed and its lock gone once the command is done.
    EXPECT_TRUE(test::LockableElsewhere(path));
}

TEST_F(LoadingWindowTest, CancelledDialogChangesNothing) {
    const std::string path = WriteText("a.txt", u"kept text");
    Open(QString::fromStdString(path));
    ReplacePreviewChars(QStringLiteral("77"));

    // The cancelled dialog is still recorded, giving two, but neither the text nor the unsaved
    // "77" in the field changes.
    Open(std::nullopt);

    EXPECT_EQ(dialogs_.FileDialogs().size(), 2u);
    EXPECT_TRUE(dialogs_.Boxes().empty());
    EXPECT_EQ(text_->toPlainText(), QStringLiteral("kept text"));
    EXPECT_EQ(previewChars_->text(), QStringLiteral("77"));
}

TEST_F(LoadingWindowTest, EmptyFileEmptiesTheTextArea) {
    const std::string full = WriteText("full.txt", u"something");
    const std::string empty = dir_.Write("empty.txt", "");
    Open(QString::fromStdString(full));
    // An empty file loaded after a full one must clear the earlier text, not keep it.
    Open(QString::fromStdString(empty));
    EXPECT_TRUE(dialogs_.Boxes().empty());
    EXPECT_TRUE(dlg_->m_strText.isEmpty());
    EXPECT_TRUE(text_->toPlainText().isEmpty());
}

// Besides naming the test, name and cause select extra setup: kSharingViolation gets a LockHolder,
// and "Unreadable" gets PermissionsEnforced.
struct FailureCase {
    const char* name;
    FileErrorCause cause;
    // Makes the file that fails; returns its path. May skip the test.
    std::function<std::string(const test::ScratchDir&)> make;
};

// gtest finds this by argument-dependent lookup and prints a failing case by name.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailedOpenTest : public LoadingWindowTest, public testing::WithParamInterface<FailureCase> {};

// Every failure: the box with the cause and the full path, the stop icon and
// the program's caption; the text area, the text and the preview-length
// field exactly as they were (no exchange runs).
TEST_P(FailedOpenTest, ReportsTheCauseAndChangesNothing) {
    // Before the failure, the text area gains " plus typing" that m_strText never takes in, and
    // the field holds "abc" without an exchange. All three must stay exactly as they were.
    const FailureCase& c = GetParam();
    const std::string good = WriteText("good.txt", u"shown before");
    Open(QString::fromStdString(good));
    ASSERT_TRUE(dialogs_.Boxes().empty());
    text_->moveCursor(QTextCursor::End);
    TypeInto(text_, QStringLiteral(" plus typing"));
    ReplacePreviewChars(QStringLiteral("abc"));

    const std::string path = c.make(dir_);
    std::unique_ptr<test::LockHolder> holder;
    if (c.cause == FileErrorCause::kSharingViolation) {
        holder = std::make_unique<test::LockHolder>(path);
        ASSERT_TRUE(holder->locked());
    }
    std::unique_ptr<test::PermissionsEnforced> enforced;
    if (std::string(c.name) == "Unreadable") {
        enforced = std::make_unique<test::PermissionsEnforced>();
        if (!enforced->active()) GTEST_SKIP() << "cannot drop the root's permission override";
    }

    Open(QString::fromStdString(path));
    // Capabilities are restored right after the open, which is the only step that has to run
    // without the override.
    enforced.reset();

    ASSERT_EQ(dialogs_.Boxes().size(), 1u);
    const ui::testing::RecordedBox& box = dialogs_.Boxes().front();
    const QString fullPath = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
    // The expected text comes from FileErrorMessage with the absolute path, so the box must match
    // it exactly.
    EXPECT_EQ(box.text, Q(FileErrorMessage(c.cause, fullPath.toStdU16String())));
    EXPECT_TRUE(box.text.contains(fullPath));
    EXPECT_EQ(box.caption, QStringLiteral("Orvane"));
    EXPECT_EQ(box.icon, MessageIcon::Critical);
    EXPECT_EQ(box.owner, dlg_.get());
    EXPECT_EQ(text_->toPlainText(), QStringLiteral("shown before plus typing"));
    EXPECT_EQ(dlg_->m_strText, QStringLiteral("shown before"));
    EXPECT_EQ(previewChars_->text(), QStringLiteral("abc"));
}

std::vector<FailureCase> FailureCases() {
    return {
        {"LockedByAnotherProcess", FileErrorCause::kSharingViolation,
         [](const test::ScratchDir& d) { return d.Write("held.txt", "held"); }},
        {"Missing", FileErrorCause::kNotFound,
         [](const test::ScratchDir& d) { return (d.path() / "missing.txt").string(); }},
        {"Directory", FileErrorCause::kAccessDenied,
         [](const test::ScratchDir& d) {
             // A directory named like a text file; this case expects kAccessDenied.
             std::filesystem::create_directory(d.path() / "folder.txt");
             return (d.path() / "folder.txt").string();
         }},
        {"Unreadable", FileErrorCause::kAccessDenied,
         [](const test::ScratchDir& d) {
             const std::string path = d.Write("secret.txt", "secret");
             // Mode 0 removes every permission bit. This is why the test drops root's override
             // first.
             chmod(path.c_str(), 0);
             return path;
         }},
        {"FileUnderAFile", FileErrorCause::kBadPath,
         [](const test::ScratchDir& d) { return d.Write("plain.txt", "x") + "/inner.txt"; }},
        {"ReadFailsAfterOpen", FileErrorCause::kHardwareIo,
         [](const test::ScratchDir&) { return std::string("/proc/self/mem"); }},
    };
}

INSTANTIATE_TEST_SUITE_P(Causes, FailedOpenTest, testing::ValuesIn(FailureCases()),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             // Every case name is already letters only, so it is used unchanged as
                             // the test name.
                             return std::string(info.param.name);
                         });

// Memory the gauge reports free, against what reading and showing the file
// take: a text as long as the file in UTF-16, and the text area's own copy
// with its bookkeeping for every line.
struct MemoryCase {
    const char* name;
    std::string bytes;
    // The value the replaced availableMemory hook reports as free.
    std::uint64_t free;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class OutOfMemoryTest : public LoadingWindowTest, public testing::WithParamInterface<MemoryCase> {};

TEST_P(OutOfMemoryTest, ShowsItsBoxAndChangesNothing) {
    const MemoryCase& c = GetParam();
    const std::string first = WriteText("first.txt", u"first");
    const std::string big = dir_.Write("big.txt", c.bytes);
    Open(QString::fromStdString(first));
    ReplacePreviewChars(QStringLiteral("abc"));

    TextFileAccess access;
    // The hook captures c by reference. c is GetParam's value, which lives for the whole test.
    access.availableMemory = [&] { return c.free; };
    dlg_->SetTextFileAccess(access);
    Open(QString::fromStdString(big));

    ASSERT_EQ(dialogs_.Boxes().size(), 1u);
    const ui::testing::RecordedBox& box = dialogs_.Boxes().front();
    // Unlike the file errors, this box uses the warning icon.
    EXPECT_EQ(box.text, QStringLiteral("内存不足。"));
    EXPECT_EQ(box.caption, QStringLiteral("Orvane"));
    EXPECT_EQ(box.icon, MessageIcon::Warning);
    EXPECT_EQ(dlg_->m_strText, QStringLiteral("first"));
    EXPECT_EQ(text_->toPlainText(), QStringLiteral("first"));
    EXPECT_EQ(previewChars_->text(), QStringLiteral("abc"));
    // The refused file must be closed and its lock released.
    EXPECT_TRUE(test::LockableElsewhere(big));
}

constexpr std::uint64_t kBig = 3 * kTextBlockSize;

// In TooLargeToRead, kBig bytes of 'b' make kBig UTF-16 units, which is 2 * kBig bytes against
// kBig free.
INSTANTIATE_TEST_SUITE_P(
    Memory, OutOfMemoryTest,
    testing::Values(MemoryCase{"TooLargeToRead", std::string(kBig, 'b'), kBig},
                    // Reads in four times its size, but every byte starts a line.
                    MemoryCase{"TooManyLinesToShow", std::string(kBig, '\n'), 4 * kBig}),
    [](const testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

// A home folder on NFS, where a read-only descriptor cannot be locked.
TEST_F(LoadingWindowTest, FileThatCannotBeLockedLoadsAnyway) {
    const std::string path = WriteText("nfs.txt", u"from the network home");
    TextFileAccess access;
    // Every lock attempt fails with EBADF. The load must carry on without the lock and show the
    // file.
    access.lock = [](int, int) {
        errno = EBADF;
        return -1;
    };
    dlg_->SetTextFileAccess(access);
    Open(QString::fromStdString(path));
    EXPECT_TRUE(dialogs_.Boxes().empty());
    EXPECT_EQ(dlg_->m_strText, QStringLiteral("from the network home"));
    EXPECT_EQ(text_->toPlainText(), QStringLiteral("from the network home"));
}

TEST_F(LoadingWindowTest, ClearEmptiesTextAndTextArea) {
    const std::string path = WriteText("a.txt", u"some\r\ntext");
    Open(QString::fromStdString(path));
    text_->moveCursor(QTextCursor::End);
    TypeInto(text_, QStringLiteral("typed"));

    Click("clearButton");

    EXPECT_TRUE(dlg_->m_strText.isEmpty());
    EXPECT_TRUE(text_->toPlainText().isEmpty());
    EXPECT_TRUE(dialogs_.Boxes().empty());
    // The count stays at the one dialog from Open.
    EXPECT_TRUE(dialogs_.FileDialogs().size() == 1u);  // clear asks for nothing
}

// The field shows the last value a command took in, not what was typed since.
TEST_F(LoadingWindowTest, LoadAndClearPutTheLastTakenPreviewLengthBack) {
    const std::string path = WriteText("a.txt", u"text");
    struct Command {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Command> commands = {
        {"open", [&] { Open(QString::fromStdString(path)); }},
        {"clear", [&] { Click("clearButton"); }},
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        // "35" is typed but never taken in. After the command the field shows 20, which the pass
        // takes in again at its end, so both passes start the same.
        ReplacePreviewChars(QStringLiteral("35"));
        command.run();
        EXPECT_EQ(previewChars_->text(), QStringLiteral("20"));
        EXPECT_EQ(dlg_->m_nPreviewChars, 20);

        // Taken in by an exchange, then edited again without one.
        ReplacePreviewChars(QStringLiteral(" 12abc"));
        // The exchange takes " 12abc" as 12, as the next command shows by putting 12 back instead
        // of the later, untaken 99.
        ASSERT_TRUE(dlg_->UpdateData(true));
        ReplacePreviewChars(QStringLiteral("99"));
        command.run();
        EXPECT_EQ(previewChars_->text(), QStringLiteral("12"));
        EXPECT_EQ(dlg_->m_nPreviewChars, 12);

        ReplacePreviewChars(QStringLiteral("20"));
        ASSERT_TRUE(dlg_->UpdateData(true));
    }
    EXPECT_TRUE(dialogs_.Boxes().empty());
}

// About ten long novels: the whole text arrives, is shown, and the text area
// scrolls to its last line.
TEST_F(LoadingWindowTest, TwentyMegabyteFileLoadsShowsAndScrolls) {
    std::u16string chapter;
    for (int line = 0; line < 200; ++line) {
        // Each line holds 300 hanzi from U+4E00 onward, cycling through 3000 code points, plus CR
        // LF. That is 302 units per line and 60,400 per chapter.
        for (int i = 0; i < 300; ++i)
            chapter += static_cast<char16_t>(0x4E00 + (line * 300 + i) % 3000);
        chapter += u"\r\n";
    }
    std::u16string novels;
    while (novels.size() * 2 < 20'000'000) novels += chapter;
    novels += u"全书完";
    const std::string path = WriteText("novels.txt", novels);
    if (path.empty()) GTEST_SKIP() << "the locale's charset " << LocaleCharset() << " has no hanzi";
    ASSERT_GE(std::filesystem::file_size(path), 20'000'000u);

    Open(QString::fromStdString(path));

    ASSERT_TRUE(dialogs_.Boxes().empty());
    ASSERT_EQ(dlg_->m_strText.size(), static_cast<qsizetype>(novels.size()));
    EXPECT_TRUE(dlg_->m_strText == Q(novels));
    // Integer division drops the three closing units: 10,026,403 / 60,400 = 166 chapters. That
    // gives 166 * 200 = 33,200 CR LF lines plus the final "全书完" line, 33,201 in all.
    const int lines = static_cast<int>(novels.size() / chapter.size()) * 200 + 1;
    EXPECT_EQ(text_->blockCount(), lines);

    QScrollBar* bar = text_->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const QPoint bottom(2, text_->viewport()->height() - 2);
    // At the maximum scroll, the point just above the viewport's bottom must lie in the last line.
    EXPECT_EQ(text_->cursorForPosition(bottom).block().text(), QStringLiteral("全书完"));
    bar->setValue(0);
    QApplication::processEvents();
    // Scrolling back to 0 must put the first line at the top.
    EXPECT_EQ(text_->cursorForPosition(QPoint(2, 2)).blockNumber(), 0);
}

}  // namespace
}  // namespace orvane
