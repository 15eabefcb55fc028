#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace orvane::app {

QtTranslations::QtTranslations() {
    // The locale's UI languages in turn (zh_CN, then zh, ...), from
    // LANGUAGE, else the first of LC_ALL, LC_MESSAGES and LANG that is set.
    m_installed =
        m_translator.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(&m_translator);
}

QtTranslations::~QtTranslations() {
    if (m_installed) QCoreApplication::removeTranslator(&m_translator);
}

}  // namespace orvane::app
