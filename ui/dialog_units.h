// Dialog units to pixels, from the dialog font's metrics: a horizontal unit
// is a quarter of the average character width, a vertical unit an eighth of
// the character height.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace orvane::ui {

struct BaseUnits {
    int cx = 0;  // average character width
    int cy = 0;  // character height
};

// The average is taken over the 52 Latin letters, so that a font whose wide
// ideographs inflate its nominal average still gives the usual layout.
BaseUnits DialogBaseUnits(const QFont& font);

// Corners are mapped separately, so touching rectangles stay touching.
QRect MapDialogRect(const QRect& dialogUnits, BaseUnits units);
QSize MapDialogSize(const QSize& dialogUnits, BaseUnits units);

// The application's dialog font at the template's point size.
QFont DialogFont(double pointSize);

// a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c);

}  // namespace orvane::ui
