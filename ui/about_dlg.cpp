/*
 * Builds the About dialog from its resource template and wires its controls. OK accepts the
 * dialog, and the home-page button passes the home page URL to the injected opener while the
 * dialog stays open. F1 requests help through the given dialogs facade, and each show recentres
 * the dialog over its parent.
 */
#include "ui/about_dlg.h"

#include <QPushButton>
#include <QScreen>

#include "resources/dialog_templates.h"
#include "resources/resource.h"
#include "resources/resource_loader.h"
#include "ui/help_request.h"
#include "ui/home_page.h"
#include "ui/template_controls.h"

namespace res = orvane::res;
namespace ui = orvane::ui;

CAboutDlg::CAboutDlg(ui::IDialogs& dialogs, ui::UrlOpener openUrl, QWidget* parent)
    : QDialog(parent), m_openUrl(std::move(openUrl)) {
    setObjectName(QStringLiteral("aboutDialog"));
    // CustomizeWindowHint shows only the hints listed, so the title bar has a close button but no
    // minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    ui::BuildFromTemplate(this, res::AboutDialogTemplate(),
                          res::LoadResourceIcon(res::IDR_MAINFRAME));
    ui::InstallHelpKey(this, res::IDD_ABOUTBOX, dialogs);

    // Both lookups rely on the template having created these IDs as push buttons.
    auto* ok = qobject_cast<QPushButton*>(ui::FindControl(this, res::IDOK));
    auto* homePage = qobject_cast<QPushButton*>(ui::FindControl(this, res::IDC_HOME_PAGE));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(homePage, &QPushButton::clicked, this, &CAboutDlg::OnBnClickedHomePage);
}

void CAboutDlg::showEvent(QShowEvent* event) {
    // Centred over the window that owns the box.
    if (const QWidget* owner = parentWidget()) {
        QRect frame = frameGeometry();
        frame.moveCenter(owner->frameGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

void CAboutDlg::OnBnClickedHomePage() {
    // An empty opener leaves the button doing nothing.
    if (m_openUrl) m_openUrl(ui::HomePageUrl());
}
