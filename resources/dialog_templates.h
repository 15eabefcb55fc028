// The two dialog templates: size, caption and controls in template order
// (which is also the tab order), in dialog units.
#pragma once

#include <span>

namespace orvane::res {

enum class ControlKind {
    PushButton,
    DefPushButton,
    GroupBox,
    Edit,           // single line, bordered, scrolls horizontally
    MultiLineEdit,  // Enter inserts a line break, both scroll bars, no word wrap
    SortedCombo,    // drop-down with edit field, sorted, vertical scroll bar
    Trackbar,       // horizontal, no tick marks
    Icon,
    Label,
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* caption;  // UTF-8
    int x, y, cx, cy;
    const char* objectName;
};

struct DialogTemplate {
    int id;
    const char* caption;  // UTF-8
    int cx, cy;
    double fontPointSize;
    std::span<const ControlTemplate> controls;
};

const DialogTemplate& MainDialogTemplate();
const DialogTemplate& AboutDialogTemplate();

// The About box's texts that have no fixed wording elsewhere.
inline constexpr char kCopyrightLine[] = "Copyright (C) 2026";
inline constexpr char kMakerCredit[] = "作者：Orvane";

}  // namespace orvane::res
