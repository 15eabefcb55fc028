/*
 * Builds a window's controls from a dialog template. BuildFromTemplate sets the font, caption and
 * fixed size from the template's dialog units and stores the base units on the window. It then
 * creates each control by kind, places it, tags it with its id and chains the focusable ones into
 * tab order. WindowBaseUnits reads the stored units back, and FindControl finds a direct child by
 * its id property.
 */
#include "ui/template_controls.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include "ui/sorted_combo_box.h"
#include "ui/text_area.h"

namespace orvane::ui {

namespace {

// The window keeps its base units in these dynamic properties, so WindowBaseUnits can later map
// rectangles with the same units.
constexpr char kBaseUnitsXProperty[] = "orvaneBaseUnitX";
constexpr char kBaseUnitsYProperty[] = "orvaneBaseUnitY";
constexpr int kIconSize = 32;

using res::ControlKind;

// A plain push button never becomes the window's default, so Enter away from
// it is not taken for a click; Enter on it is the window's to route. A
// default-styled one takes Enter itself while it has the focus.
QWidget* CreatePushButton(const QString& caption, bool defaultStyle, bool isDefault) {
    auto* button = new QPushButton(caption);
    button->setAutoDefault(defaultStyle);
    button->setDefault(isDefault);
    return button;
}

QWidget* CreateGroupBox(const QString& caption) {
    auto* group = new QGroupBox(caption);
    // The caption sits on the frame's top line, as dialog group boxes draw it.
    group->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 3px; margin-top: 0.5em; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 7px; padding: 0 2px; }"));
    group->setFocusPolicy(Qt::NoFocus);
    group->setAttribute(Qt::WA_TransparentForMouseEvents);
    return group;
}

QWidget* CreateTrackbar() {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setTickPosition(QSlider::NoTicks);
    // A fresh trackbar's range and page until someone sets them.
    slider->setRange(0, 100);
    slider->setPageStep(20);
    slider->setSingleStep(1);
    return slider;
}

QWidget* CreateIconLabel(const QIcon& icon) {
    auto* label = new QLabel;
    label->setPixmap(icon.pixmap(kIconSize, kIconSize));
    return label;
}

QWidget* CreateTextLabel(const QString& caption) {
    auto* label = new QLabel(caption);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// defaultTaken is shared across one build's calls, so only the first default-styled button becomes
// the default. A kind value outside those handled yields a plain QWidget.
QWidget* CreateControl(const res::ControlTemplate& control, const QIcon& icon, bool* defaultTaken) {
    const QString caption = QString::fromUtf8(control.caption);
    switch (control.kind) {
        case ControlKind::PushButton:
            return CreatePushButton(caption, false, false);
        case ControlKind::DefPushButton: {
            // Of several default-styled buttons, the first is the default.
            const bool isDefault = !*defaultTaken;
            *defaultTaken = true;
            return CreatePushButton(caption, true, isDefault);
        }
        case ControlKind::GroupBox:
            return CreateGroupBox(caption);
        case ControlKind::Edit:
            return new QLineEdit(caption);
        case ControlKind::MultiLineEdit:
            return new TextArea;
        case ControlKind::SortedCombo:
            return new SortedComboBox;
        case ControlKind::Trackbar:
            return CreateTrackbar();
        case ControlKind::Icon:
            return CreateIconLabel(icon);
        case ControlKind::Label:
            return CreateTextLabel(caption);
    }
    return new QWidget;
}

QRect ControlRect(const res::ControlTemplate& control, BaseUnits units) {
    // Template coordinates are in dialog units and are mapped to pixels with the window's base
    // units before the icon size replaces the extent.
    const QRect rect = MapDialogRect(QRect(control.x, control.y, control.cx, control.cy), units);
    // An icon control takes the icon's own size at its position.
    if (control.kind == ControlKind::Icon)
        return QRect(rect.topLeft(), QSize(kIconSize, kIconSize));
    return rect;
}

}  // namespace

QList<QWidget*> BuildFromTemplate(QWidget* window, const res::DialogTemplate& dialog,
                                  const QIcon& icon) {
    const QFont font = DialogFont(dialog.fontPointSize);
    window->setFont(font);
    const BaseUnits units = DialogBaseUnits(font);
    window->setProperty(kBaseUnitsXProperty, units.cx);
    window->setProperty(kBaseUnitsYProperty, units.cy);
    window->setWindowTitle(QString::fromUtf8(dialog.caption));
    // A fixed size keeps the window from being resized. The dialog-unit size is mapped with the
    // same units as the controls.
    window->setFixedSize(MapDialogSize(QSize(dialog.cx, dialog.cy), units));

    QList<QWidget*> controls;
    QWidget* previousInTabOrder = nullptr;
    bool defaultTaken = false;
    for (const res::ControlTemplate& control : dialog.controls) {
        QWidget* widget = CreateControl(control, icon, &defaultTaken);
        widget->setParent(window);
        widget->setObjectName(QString::fromUtf8(control.objectName));
        // FindControl matches on this property, so if two controls share an id, only one of them
        // is found.
        widget->setProperty(kControlIdProperty, control.id);
        widget->setGeometry(ControlRect(control, units));
        // Only controls that take focus join the tab chain, in template order. Group boxes are
        // NoFocus, so Tab skips them.
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previousInTabOrder != nullptr) QWidget::setTabOrder(previousInTabOrder, widget);
            previousInTabOrder = widget;
        }
        controls.append(widget);
    }
    // Lowering runs after every control exists, so each group box ends up below all its siblings,
    // including those created after it. Because it is transparent to the mouse, the controls it
    // frames stay clickable.
    for (QWidget* widget : controls) {
        if (qobject_cast<QGroupBox*>(widget) != nullptr) widget->lower();
    }
    return controls;
}

BaseUnits WindowBaseUnits(const QWidget* window) {
    // A window not built by BuildFromTemplate lacks these properties, and toInt on an invalid
    // QVariant gives 0 for both units.
    return BaseUnits{window->property(kBaseUnitsXProperty).toInt(),
                     window->property(kBaseUnitsYProperty).toInt()};
}

QWidget* FindControl(const QWidget* window, int id) {
    // Only direct children are searched, which is where BuildFromTemplate puts controls. The first
    // child whose property matches is returned, and children without the property are skipped.
    const QList<QWidget*> children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        const QVariant value = child->property(kControlIdProperty);
        if (value.isValid() && value.toInt() == id) return child;
    }
    return nullptr;
}

}  // namespace orvane::ui
