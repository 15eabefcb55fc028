// Numeric ids of the dialogs, controls, strings, icon and menu commands.
#pragma once

namespace orvane::res {

constexpr int IDC_STATIC = -1;

// Dialog templates (also the base of their help contexts).
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_ORVANE_DIALOG = 102;

// Strings.
constexpr int IDS_ABOUTBOX = 101;

// Icon.
constexpr int IDR_MAINFRAME = 129;

// System-menu command of the About item.
constexpr unsigned IDM_ABOUTBOX = 0x0010;

// Main window controls.
constexpr int IDC_PREVIEW = 1001;
constexpr int IDC_SAVE = 1002;
constexpr int IDC_OPEN_FILE = 1003;
constexpr int IDC_RATE = 1004;
constexpr int IDC_VOICE = 1005;
constexpr int IDC_TEXT = 1006;
constexpr int IDC_FORMAT = 1007;
constexpr int IDC_VOLUME = 1008;
constexpr int IDC_CLEAR = 1009;
constexpr int IDC_PREVIEW_CHARS = 1011;
constexpr int IDC_ABOUT = 1015;

// About box controls.
constexpr int IDOK = 1;
constexpr int IDC_HOME_PAGE = 1016;

// Help contexts: the base plus the active window's template id.
constexpr unsigned HID_BASE_RESOURCE = 0x20000;

}  // namespace orvane::res
