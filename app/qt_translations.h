// Qt's own texts (file dialogs, standard buttons) in the user's UI language;
// the program's texts are its own and need none.
#pragma once

#include <QTranslator>

namespace orvane::app {

// Installs Qt's translation for the user's UI language while it lives;
// nothing when Qt ships none for it (its texts stay English then).
class QtTranslations {
  public:
    QtTranslations();
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

  private:
    QTranslator m_translator;
    bool m_installed = false;
};

}  // namespace orvane::app
