// The main window's controls: id, kind, caption, tab order and rectangles
// mapped from dialog units with the window's own font metrics.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <vector>

#include "tests/ui/scripted_speech.h"
#include "tests/ui/support/scripted_dialogs.h"
#include "ui/dialog_units.h"
#include "ui/orvane_dlg.h"

namespace {

using orvane::ui::testing::ScriptedDialogs;

// One control as the template gives it. id is -1 for group boxes without a control id, caption is
// empty for kinds that show none, and dialogUnits holds x, y, width and height in dialog units.
struct ExpectedControl {
    int id;
    const char* objectName;
    const char* qtClass;
    const char* caption;
    QRect dialogUnits;
};

// The window's template, written out independently of the program's table.
const std::vector<ExpectedControl> kControls = {
    {1001, "previewButton", "QPushButton", "试听", {281, 22, 25, 16}},
    {1002, "saveButton", "QPushButton", "保存音频文件", {232, 77, 55, 14}},
    {1003, "openFileButton", "QPushButton", "打开文件", {232, 55, 55, 14}},
    {1004, "rateSlider", "QSlider", "", {227, 166, 70, 8}},
    {1005, "voiceCombo", "QComboBox", "", {28, 217, 108, 15}},
    {-1, "previewCharsGroup", "QGroupBox", "试听字数", {220, 12, 58, 31}},
    {-1, "voiceGroup", "QGroupBox", "语音选择", {18, 206, 124, 30}},
    {1007, "formatCombo", "QComboBox", "", {170, 217, 108, 15}},
    {-1, "formatGroup", "QGroupBox", "输出格式", {163, 206, 124, 30}},
    {-1, "rateGroup", "QGroupBox", "语速调节", {221, 152, 81, 28}},
    {-1, "volumeGroup", "QGroupBox", "音量调节", {221, 123, 81, 28}},
    {1008, "volumeSlider", "QSlider", "", {227, 136, 70, 8}},
    {1011, "previewCharsEdit", "QLineEdit", "", {229, 22, 41, 15}},
    {-1, "optionsGroup", "QGroupBox", "选项", {221, 43, 81, 79}},
    {1009, "clearButton", "QPushButton", "清空编辑框", {232, 99, 55, 14}},
    {1006, "textEdit", "QPlainTextEdit", "", {9, 7, 203, 198}},
    {1015, "aboutButton", "QPushButton", "关于", {232, 188, 55, 14}},
    {-1, "aboutGroup", "QGroupBox", "", {221, 181, 80, 24}},
};

// Average width of the Latin letters and the line height of a font, as the
// dialog units are defined.
QSize MeasuredBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // letters spans 52 characters, so dividing by 26 gives twice the average width, and (… + 1) /
    // 2 rounds it half up. An advance of 364 gives 14 and then 7; one of 390 gives 15 and then 8.
    return QSize((letters / 26 + 1) / 2, metrics.height());
}

QRect ExpectedPixels(const QRect& units, QSize base) {
    auto x = [&](int v) { return qRound(v * base.width() / 4.0); };
    auto y = [&](int v) { return qRound(v * base.height() / 8.0); };
    const int left = x(units.left());
    const int top = y(units.top());
    return QRect(left, top, x(units.left() + units.width()) - left,
                 y(units.top() + units.height()) - top);
}

// Sliders, combos and the plain text edit yield an empty string here, matching the empty captions
// in the table.
QString CaptionOf(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    return {};
}

class LayoutTest : public ::testing::Test {
  protected:
    orvane::ui::testing::ScriptedSpeech speech;
    ScriptedDialogs dialogs;
};

TEST_F(LayoutTest, EveryControlHasItsIdKindCaptionAndRectangle) {
    COrvaneDlg dlg(dialogs);
    const QSize base = MeasuredBaseUnits(dlg.font());
    // Base units come from the window's own font, so the expected pixels follow whatever metrics
    // that font has on the machine running the test.
    EXPECT_DOUBLE_EQ(dlg.font().pointSizeF(), 9.0);

    for (const ExpectedControl& expected : kControls) {
        SCOPED_TRACE(expected.objectName);
        auto* widget = dlg.findChild<QWidget*>(QString::fromLatin1(expected.objectName));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget(), &dlg);
        EXPECT_EQ(widget->property("controlId").toInt(), expected.id);
        EXPECT_TRUE(widget->inherits(expected.qtClass)) << widget->metaObject()->className();
        // The preview-length edit is skipped because its text is the edit's content, not a caption
        // from the template.
        if (expected.id != 1011) {
            EXPECT_EQ(CaptionOf(widget), QString::fromUtf8(expected.caption));
        }
        EXPECT_EQ(widget->geometry(), ExpectedPixels(expected.dialogUnits, base));
    }
}

TEST_F(LayoutTest, WindowIsFixedSizeWithMinimiseBoxAndNoMaximiseBox) {
    COrvaneDlg dlg(dialogs);
    const QSize base = MeasuredBaseUnits(dlg.font());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Orvane"));
    // The window's size is 319 by 251 dialog units mapped with the same base units as its
    // controls. Equal minimum and maximum sizes keep it from being resized.
    EXPECT_EQ(dlg.size(), ExpectedPixels(QRect(0, 0, 319, 251), base).size());
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    const Qt::WindowFlags flags = dlg.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);  // its own taskbar entry
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
}

// MapDialogRect rounds each corner as ExpectedPixels does. In the last case, 1 unit at base 2 by 4
// is half a pixel, rounded to 1 for both corners, which leaves width and height at 0.
TEST(DialogUnits, MapCornersWithTheBaseUnits) {
    struct Case {
        QRect units;
        orvane::ui::BaseUnits base;
        QRect pixels;
    };
    const Case cases[] = {
        {{232, 77, 55, 14}, {6, 12}, {348, 116, 83, 21}},  // halves round up
        {{232, 77, 55, 14}, {7, 17}, {406, 164, 96, 29}},
        {{0, 0, 319, 251}, {7, 15}, {0, 0, 558, 471}},
        {{1, 1, 1, 1}, {2, 4}, {1, 1, 0, 0}},  // a unit smaller than a pixel: no width
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orvane::ui::MapDialogRect(c.units, c.base), c.pixels)
            << c.base.cx << "x" << c.base.cy;
    }
    // Rectangles that touch in dialog units touch in pixels: no gap, no overlap.
    const orvane::ui::BaseUnits odd{7, 15};
    const QRect upper = orvane::ui::MapDialogRect({221, 123, 81, 28}, odd);
    const QRect lower = orvane::ui::MapDialogRect({221, 151, 81, 28}, odd);
    // With base 7 by 15, the upper box's top 230.625 rounds to 231 and its bottom edge 283.125 to
    // 283. Its bottom() is therefore 282, and the lower box's top, mapped from the same 151 units,
    // is 283.
    EXPECT_EQ(upper.bottom() + 1, lower.top());
}

// Checks all 153 pairs of the 18 controls. Pairs apart in dialog units must stay apart in pixels,
// and containment must carry over; pairs that only partly overlap in units are not checked.
TEST_F(LayoutTest, ControlsTheTemplateKeepsApartDoNotOverlap) {
    COrvaneDlg dlg(dialogs);
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        for (std::size_t j = i + 1; j < kControls.size(); ++j) {
            const ExpectedControl& a = kControls[i];
            const ExpectedControl& b = kControls[j];
            const QRect pa = dlg.findChild<QWidget*>(a.objectName)->geometry();
            const QRect pb = dlg.findChild<QWidget*>(b.objectName)->geometry();
            SCOPED_TRACE(std::string(a.objectName) + " / " + b.objectName);
            if (!a.dialogUnits.intersects(b.dialogUnits)) {
                EXPECT_FALSE(pa.intersects(pb));
            }
            if (a.dialogUnits.contains(b.dialogUnits)) {
                EXPECT_TRUE(pa.contains(pb));
            }
            if (b.dialogUnits.contains(a.dialogUnits)) {
                EXPECT_TRUE(pb.contains(pa));
            }
        }
    }
}

// childAt returns the topmost widget at a point. The centre of each framed control must therefore
// hit that control or one of its children, such as the line edit inside an editable combo, rather
// than the group box around it.
TEST_F(LayoutTest, ClicksInsideAGroupBoxReachTheControlsItFrames) {
    COrvaneDlg dlg(dialogs);
    for (const char* name : {"openFileButton", "saveButton", "clearButton", "volumeSlider",
                             "rateSlider", "aboutButton", "previewCharsEdit", "voiceCombo"}) {
        SCOPED_TRACE(name);
        QWidget* control = dlg.findChild<QWidget*>(name);
        QWidget* hit = dlg.childAt(control->geometry().center());
        ASSERT_NE(hit, nullptr);
        EXPECT_TRUE(hit == control || control->isAncestorOf(hit))
            << hit->objectName().toStdString();
    }
}

// The expected order is the table's order with the group boxes left out, found by walking once
// round the focus ring from the preview button.
TEST_F(LayoutTest, TabOrderIsTemplateOrderStartingAtPreview) {
    COrvaneDlg dlg(dialogs);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.focusWidget(), dlg.findChild<QWidget*>("previewButton"));

    const std::vector<int> expected = {1001, 1002, 1003, 1004, 1005, 1007,
                                       1008, 1011, 1009, 1006, 1015};
    std::vector<int> order;
    QWidget* start = dlg.findChild<QWidget*>("previewButton");
    QWidget* w = start;
    do {
        bool ok = false;
        const int id = w->property("controlId").toInt(&ok);
        // Widgets without a controlId property, such as children Qt creates inside a control, give
        // ok false and are skipped. So are those that take no tab focus or are disabled.
        if (ok && w->focusPolicy() & Qt::TabFocus && w->isEnabled()) order.push_back(id);
        w = w->nextInFocusChain();
    } while (w != start);
    EXPECT_EQ(order, expected);
}

TEST_F(LayoutTest, ControlKindsBehaveAsTheTemplateAsks) {
    COrvaneDlg dlg(dialogs);
    for (const char* name : {"rateSlider", "volumeSlider"}) {
        auto* slider = dlg.findChild<QSlider*>(name);
        EXPECT_EQ(slider->orientation(), Qt::Horizontal);
        EXPECT_EQ(slider->tickPosition(), QSlider::NoTicks);
    }
    // Both combos are editable but never add typed text as an item, and they start empty.
    for (const char* name : {"voiceCombo", "formatCombo"}) {
        auto* combo = dlg.findChild<QComboBox*>(name);
        EXPECT_TRUE(combo->isEditable());
        EXPECT_EQ(combo->insertPolicy(), QComboBox::NoInsert);
        EXPECT_EQ(combo->count(), 0);
    }
    auto* text = dlg.findChild<QPlainTextEdit*>("textEdit");
    EXPECT_EQ(text->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(text->isReadOnly());
    // No button is or becomes the window's default: Enter goes where the
    // focus is.
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.findChild<QWidget*>("previewCharsEdit")->setFocus();
    for (QPushButton* button : dlg.findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
    }
}

TEST_F(LayoutTest, IconIs32By32With24BitsAndSetOnTheWindow) {
    const QImage icon(QStringLiteral(":/orvane/orvane-129.png"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_FALSE(icon.hasAlphaChannel());
    QFile file(QStringLiteral(":/orvane/orvane-129.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A PNG starts with an 8-byte signature, then the IHDR chunk's length, type, width and height
    // at 4 bytes each, so bytes 24 and 25 are its bit depth and colour type.
    const QByteArray header = file.read(26);
    ASSERT_EQ(header.size(), 26);
    EXPECT_EQ(header[24], 8);  // bits per channel
    EXPECT_EQ(header[25], 2);  // RGB: three channels, 24 bits a pixel

    COrvaneDlg dlg(dialogs);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_FALSE(dlg.windowIcon().isNull());
    // Both sides are converted to RGB32 so that pixels are compared, not the storage format each
    // image happens to use.
    EXPECT_EQ(dlg.windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGB32),
              icon.convertToFormat(QImage::Format_RGB32));
    // Equal cache keys mean the drag icon is the window's own icon, not a separately built copy.
    EXPECT_EQ(dlg.OnQueryDragIcon().cacheKey(), dlg.windowIcon().cacheKey());
}

// The expected positions fit (client − icon + 1) / 2 with C++ division, which truncates toward
// zero. Width 101 gives 70 / 2 = 35, and height 60 gives 29 / 2 = 14. Width 10 gives −21 / 2 =
// −10, where rounding down would give −11.
TEST(MinimizedIcon, IsCentredRoundingTowardZero) {
    struct Case {
        QSize client, icon;
        QPoint expected;
    };
    const Case cases[] = {
        {{100, 100}, {32, 32}, {34, 34}},
        {{101, 60}, {32, 32}, {35, 14}},
        {{32, 32}, {32, 32}, {0, 0}},
        {{10, 9}, {32, 32}, {-10, -11}},  // negative halves round toward zero
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MinimizedIconPosition(c.client, c.icon), c.expected)
            << c.client.width() << "x" << c.client.height();
    }
}

}  // namespace
