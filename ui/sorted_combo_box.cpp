#include "ui/sorted_combo_box.h"

#include <QLineEdit>

namespace orvane::ui {

SortedComboBox::SortedComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    // Enter in the edit field, or leaving it, would otherwise pick the entry
    // matching the typed text; here Enter goes on to the window like any
    // other Enter.
    QObject::disconnect(lineEdit(), &QLineEdit::returnPressed, this, nullptr);
    QObject::disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

int SortedComboBox::AddString(const QString& text, const QVariant& data) {
    int low = 0;
    int high = count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (m_collator.compare(text, itemText(middle)) < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    const QString shown = currentText();
    const int selected = currentIndex();
    insertItem(low, text, data);
    // Inserting into an empty list would select the entry; a list selects
    // nothing until told to.
    if (selected < 0) {
        setCurrentIndex(-1);
        setEditText(shown);
    }
    return low;
}

int SortedComboBox::GetCurSel() const { return currentIndex() < 0 ? kError : currentIndex(); }

void SortedComboBox::SetCurSel(int index) {
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

}  // namespace orvane::ui
