// Building a window from its dialog template: fixed client size, font and
// every control with its id, kind, caption and rectangle, in template order.
#pragma once

#include <QIcon>
#include <QList>

#include "resources/dialog_templates.h"
#include "ui/dialog_units.h"

class QWidget;

namespace orvane::ui {

// Dynamic property holding a control's numeric id (-1 for unnumbered ones).
inline constexpr char kControlIdProperty[] = "controlId";

// Sets the window's font, fixed client size and caption, then creates the
// controls as its children. Group boxes lie beneath the controls they frame
// and let clicks through to them. Returns the controls in template order.
QList<QWidget*> BuildFromTemplate(QWidget* window, const res::DialogTemplate& dialog,
                                  const QIcon& icon);

// The base units the window was built with.
BaseUnits WindowBaseUnits(const QWidget* window);

// The control with the id, or null.
QWidget* FindControl(const QWidget* window, int id);

}  // namespace orvane::ui
