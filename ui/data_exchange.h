// Moving the edit fields' contents into members and back. One exchange runs
// its fields in order and stops at the first that fails; a failed field has
// shown its message and taken the focus with its whole text selected.
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

class QLineEdit;
class QWidget;

namespace orvane::ui {

class IDialogs;
class TextArea;

// Characters of a field that the integer scan looks at.
inline constexpr int kIntegerScanLimit = 63;

inline constexpr char kParseIntMessage[] = "请输入一个整数。";

// A formatted-scan decimal integer: leading blanks, an optional sign, at
// least one ASCII digit; anything after the digits is ignored. Values past
// the 32-bit range are clamped to it.
std::optional<int> ScanInteger(QStringView text);

class DataExchange {
  public:
    // save = true moves controls into members.
    DataExchange(bool save, QWidget* owner, IDialogs& dialogs);

    bool IsSaving() const { return m_save; }
    bool Failed() const { return m_failed; }

    void Text(TextArea* control, QString& value);
    void Text(QLineEdit* control, int& value);

  private:
    void Fail(QLineEdit* control);

    bool m_save;
    bool m_failed = false;
    QWidget* m_owner;
    IDialogs& m_dialogs;
};

}  // namespace orvane::ui
