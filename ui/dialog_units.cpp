/*
 * Converts dialog-unit rectangles and sizes to pixels, using base units measured from a font, with
 * MulDiv doing the rounded scaling.
 */
#include "ui/dialog_units.h"

#include <QApplication>
#include <QFontMetrics>
#include <cstdint>

namespace orvane::ui {

int MulDiv(int a, int b, int c) {
    const std::int64_t product = std::int64_t{a} * b;
    const std::int64_t half = c / 2;
    // Rounds half away from zero. MulDiv(5, 7, 4) is (35 + 2) / 4 = 9, and MulDiv(-5, 7, 4) is
    // (-35 - 2) / 4 = -9.
    const std::int64_t rounded = product >= 0 ? (product + half) / c : (product - half) / c;
    return static_cast<int>(rounded);
}

BaseUnits DialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Halving after adding one rounds the per-letter average to the nearest pixel: 338 pixels over
    // 52 letters gives (13 + 1) / 2 = 7.
    return BaseUnits{(letters / 26 + 1) / 2, metrics.height()};
}

QRect MapDialogRect(const QRect& dialogUnits, BaseUnits units) {
    const int left = MulDiv(dialogUnits.x(), units.cx, 4);
    const int top = MulDiv(dialogUnits.y(), units.cy, 8);
    const int right = MulDiv(dialogUnits.x() + dialogUnits.width(), units.cx, 4);
    const int bottom = MulDiv(dialogUnits.y() + dialogUnits.height(), units.cy, 8);
    return QRect(left, top, right - left, bottom - top);
}

QSize MapDialogSize(const QSize& dialogUnits, BaseUnits units) {
    return MapDialogRect(QRect(QPoint(0, 0), dialogUnits), units).size();
}

QFont DialogFont(double pointSize) {
    QFont font = QApplication::font("QDialog");
    font.setPointSizeF(pointSize);
    return font;
}

}  // namespace orvane::ui
