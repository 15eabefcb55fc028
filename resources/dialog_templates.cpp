/*
 * Holds the main window's and the About box's layouts as constant tables, each control with id,
 * kind, UTF-8 caption, position and size in dialog units, and object name. MainDialogTemplate and
 * AboutDialogTemplate wrap each table in a function-local static DialogTemplate whose span views
 * the array, so every call returns the same object. Row order is the order in which controls are
 * created and tabbed through.
 */
#include "resources/dialog_templates.h"

#include <array>

#include "resources/resource.h"

namespace orvane::res {

namespace {

using K = ControlKind;

// The array's declared size must match the row count. Extra rows fail to compile, and missing ones
// would be value-initialized controls. Many rows share IDC_STATIC, so their object names are what
// tell them apart.
constexpr std::array<ControlTemplate, 18> kMainControls = {{
    {IDC_PREVIEW, K::PushButton, "试听", 281, 22, 25, 16, "previewButton"},
    {IDC_SAVE, K::PushButton, "保存音频文件", 232, 77, 55, 14, "saveButton"},
    {IDC_OPEN_FILE, K::PushButton, "打开文件", 232, 55, 55, 14, "openFileButton"},
    {IDC_RATE, K::Trackbar, "", 227, 166, 70, 8, "rateSlider"},
    {IDC_VOICE, K::SortedCombo, "", 28, 217, 108, 15, "voiceCombo"},
    {IDC_STATIC, K::GroupBox, "试听字数", 220, 12, 58, 31, "previewCharsGroup"},
    {IDC_STATIC, K::GroupBox, "语音选择", 18, 206, 124, 30, "voiceGroup"},
    {IDC_FORMAT, K::SortedCombo, "", 170, 217, 108, 15, "formatCombo"},
    {IDC_STATIC, K::GroupBox, "输出格式", 163, 206, 124, 30, "formatGroup"},
    {IDC_STATIC, K::GroupBox, "语速调节", 221, 152, 81, 28, "rateGroup"},
    {IDC_STATIC, K::GroupBox, "音量调节", 221, 123, 81, 28, "volumeGroup"},
    {IDC_VOLUME, K::Trackbar, "", 227, 136, 70, 8, "volumeSlider"},
    {IDC_PREVIEW_CHARS, K::Edit, "", 229, 22, 41, 15, "previewCharsEdit"},
    {IDC_STATIC, K::GroupBox, "选项", 221, 43, 81, 79, "optionsGroup"},
    {IDC_CLEAR, K::PushButton, "清空编辑框", 232, 99, 55, 14, "clearButton"},
    {IDC_TEXT, K::MultiLineEdit, "", 9, 7, 203, 198, "textEdit"},
    {IDC_ABOUT, K::PushButton, "关于", 232, 188, 55, 14, "aboutButton"},
    {IDC_STATIC, K::GroupBox, "", 221, 181, 80, 24, "aboutGroup"},
}};

constexpr std::array<ControlTemplate, 7> kAboutControls = {{
    {IDC_STATIC, K::Icon, "", 25, 14, 18, 18, "iconLabel"},
    {IDC_STATIC, K::Label, "Orvane，1.0 版", 57, 13, 81, 8, "versionLabel"},
    {IDC_STATIC, K::Label, kCopyrightLine, 57, 25, 82, 8, "copyrightLabel"},
    {IDOK, K::DefPushButton, "确定", 96, 54, 50, 14, "okButton"},
    {IDC_HOME_PAGE, K::DefPushButton, "View My Qzone", 7, 54, 65, 14, "homePageButton"},
    {IDC_STATIC, K::Label, kMakerCredit, 57, 37, 50, 8, "makerLabel"},
    {IDC_STATIC, K::GroupBox, "", 7, 3, 139, 46, "aboutFrame"},
}};

}  // namespace

// The static is built on the first call. Its span stays valid because it views a namespace-scope
// constexpr array.
const DialogTemplate& MainDialogTemplate() {
    static const DialogTemplate dialog{IDD_ORVANE_DIALOG, "Orvane", 319, 251, 9.0, kMainControls};
    return dialog;
}

const DialogTemplate& AboutDialogTemplate() {
    static const DialogTemplate dialog{IDD_ABOUTBOX, "关于 Orvane", 153, 75, 9.0, kAboutControls};
    return dialog;
}

}  // namespace orvane::res
