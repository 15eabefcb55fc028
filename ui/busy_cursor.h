// The busy cursor for the length of a scope; it ends on every path out.
#pragma once

#include <QApplication>
#include <QCursor>

namespace orvane::ui {

class BusyCursor {
  public:
    BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace orvane::ui
