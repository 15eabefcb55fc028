// The engine speaks UTF-16 as char16_t; Qt keeps the same units in QString.
#pragma once

#include <QString>
#include <string_view>

namespace orvane::ui {

inline QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Valid while the string lives unchanged; zero-terminated.
inline const char16_t* Utf16(const QString& text) {
    return reinterpret_cast<const char16_t*>(text.utf16());
}

}  // namespace orvane::ui
