// The About box: program name and version, copyright, maker, and a button
// that opens the program's home page while the box stays open.
#pragma once

#include <QDialog>
#include <QIcon>

#include "ui/url_opener.h"

namespace orvane::ui {
class IDialogs;
}

class CAboutDlg : public QDialog {
    Q_OBJECT

  public:
    CAboutDlg(orvane::ui::IDialogs& dialogs, orvane::ui::UrlOpener openUrl,
              QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void OnBnClickedHomePage();

    orvane::ui::UrlOpener m_openUrl;
};
