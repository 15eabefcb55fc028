// A drop-down list with an edit field whose entries stay sorted by text in
// the user's collation, each carrying its data. Typed text selects nothing
// and adds nothing.
#pragma once

#include <QCollator>
#include <QComboBox>
#include <QVariant>

namespace orvane::ui {

class SortedComboBox : public QComboBox {
    Q_OBJECT

  public:
    static constexpr int kError = -1;

    explicit SortedComboBox(QWidget* parent = nullptr);

    // Inserts after any entries that compare equal; returns the new index.
    int AddString(const QString& text, const QVariant& data = {});
    // kError when nothing is selected.
    int GetCurSel() const;
    void SetCurSel(int index);

  private:
    QCollator m_collator;
};

}  // namespace orvane::ui
