/*
 * Scans typed integers like a formatted C scan, and moves values between controls and members in
 * the direction the save flag picks. When an integer field fails to scan, a message is shown
 * through the dialogs facade. That field then takes the focus with its text selected, and every
 * later Text call on the same exchange does nothing.
 */
#include "ui/data_exchange.h"

#include <QLineEdit>
#include <algorithm>
#include <limits>

#include "ui/dialog_facade.h"
#include "ui/text_area.h"

namespace orvane::ui {

namespace {

// The blanks a formatted scan skips: the C locale's white space.
bool IsBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

bool IsAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

}  // namespace

std::optional<int> ScanInteger(QStringView text) {
    // Only the first kIntegerScanLimit characters count, so digits beyond them are never read.
    text = text.left(kIntegerScanLimit);
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i >= text.size() || !IsAsciiDigit(text[i])) return std::nullopt;

    // Accumulate the magnitude, stopping growth once it is past any int.
    constexpr long long kCap = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    long long magnitude = 0;
    for (; i < text.size() && IsAsciiDigit(text[i]); ++i) {
        // Capping at kCap keeps the multiplication within long long however many digits follow:
        // "99999999999" stops at 2147483648. Because kCap is one past INT_MAX, "-2147483648" still
        // gives INT_MIN exactly, and the clamp below turns the larger magnitudes into INT_MIN or
        // INT_MAX.
        magnitude = std::min(kCap, magnitude * 10 + (text[i].unicode() - u'0'));
    }
    const long long value = negative ? -magnitude : magnitude;
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

DataExchange::DataExchange(bool save, QWidget* owner, IDialogs& dialogs)
    : m_save(save), m_owner(owner), m_dialogs(dialogs) {}

void DataExchange::Text(TextArea* control, QString& value) {
    if (m_failed) return;
    if (m_save) {
        value = control->Text();
    } else {
        control->SetText(value);
    }
}

void DataExchange::Text(QLineEdit* control, int& value) {
    if (m_failed) return;
    // Loading writes the member as decimal text and never fails.
    if (!m_save) {
        control->setText(QString::number(value));
        return;
    }
    const std::optional<int> scanned = ScanInteger(control->text());
    if (!scanned) {
        m_dialogs.FrameworkMessageBox(m_owner, QString::fromUtf8(kParseIntMessage));
        Fail(control);
        return;
    }
    value = *scanned;
}

void DataExchange::Fail(QLineEdit* control) {
    m_failed = true;
    control->setFocus(Qt::OtherFocusReason);
    control->selectAll();
}

}  // namespace orvane::ui
