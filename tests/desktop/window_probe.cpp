// A Qt generic plugin the desktop tests load into the real, installed program
// (QT_PLUGIN_PATH + QT_QPA_GENERIC_PLUGINS=orvanewindowprobe). Once the main
// window is up it prints, on stdout, the voices listed and the programs the
// window's process started (the speech helper), then closes the window so the
// program ends as after a user's close. A message box is printed and answered
// instead (a start-up failure ends the program that way).
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGenericPlugin>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

namespace {

void Print(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Every child process of every thread, by the path of its program.
void PrintChildPrograms() {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly)) continue;
        const QStringList pids =
            QString::fromLatin1(children.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& pid : pids) {
            Print(QStringLiteral("child: ") +
                  QFile::symLinkTarget(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")));
        }
    }
}

class WindowProbe : public QObject {
  public:
    WindowProbe() {
        connect(&timer_, &QTimer::timeout, this, &WindowProbe::Look);
        timer_.start(50);
    }

  private:
    void Look() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible()) continue;
            if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                Print(QStringLiteral("box: ") + box->text());
                box->done(QMessageBox::Ok);
                return;
            }
            auto* window = qobject_cast<QDialog*>(widget);
            if (window == nullptr || window->objectName() != QLatin1String("orvaneDialog"))
                continue;
            // One look later, the window has painted and done what it does
            // right after (a user is never quicker).
            if (!seen_) {
                seen_ = true;
                return;
            }
            if (const auto* voices = window->findChild<QComboBox*>(QStringLiteral("voiceCombo"))) {
                for (int i = 0; i < voices->count(); ++i)
                    Print(QStringLiteral("voice: ") + voices->itemText(i));
            }
            PrintChildPrograms();
            Print(QStringLiteral("window closed"));
            timer_.stop();
            window->reject();
            return;
        }
    }

    QTimer timer_;
    bool seen_ = false;
};

}  // namespace

class WindowProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "window_probe.json")

  public:
    QObject* create(const QString& key, const QString&) override {
        return key.compare(QLatin1String("orvanewindowprobe"), Qt::CaseInsensitive) == 0
                   ? new WindowProbe
                   : nullptr;
    }
};

#include "window_probe.moc"
