// When the window first paints, against when the voices are listed: the
// program starts as it does for a user (offscreen), and prints, in ms from
// the process's start, when the window is shown, when it first paints, when
// its voice list was filled, and when the voice listing that starts with the
// engine's registration was done (read from the cache, or listed by a
// helper: $XDG_CACHE_HOME decides which). A paint that comes right after the
// listing, well after the show, was held up by it.
//
//   orvane_first_paint_bench      (one line: shown painted filled listed)
#include <time.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/orvane_app.h"
#include "app/speech_engine_registration.h"
#include "speech/espeak/voice_catalog.h"

namespace {

// When this process started, in seconds of CLOCK_BOOTTIME (from /proc).
double StartSeconds() {
    std::ifstream stat("/proc/self/stat");
    std::string field;
    for (int i = 0; i < 22 && stat >> field; ++i) {
    }
    return std::stod(field) / double(sysconf(_SC_CLK_TCK));
}

// Milliseconds since this process started. The start is read once: reading
// /proc on every voice the list gains would itself hold the first paint up.
double SinceStart() {
    static const double startSeconds = StartSeconds();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (double(now.tv_sec) + now.tv_nsec / 1e9 - startSeconds) * 1000;
}

// Notes the first show and the first paint of the main window, and when its
// voice list last gained an entry before that paint, then closes it.
class FirstPaint : public QObject {
  public:
    double shown = -1;
    double painted = -1;
    double filled = -1;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget == nullptr || !widget->isWindow()) return false;
        if (event->type() == QEvent::Show && shown < 0) {
            shown = SinceStart();  // before the window's own show handling
            WatchVoiceList(widget);
        }
        if (event->type() == QEvent::Paint && painted < 0) {
            painted = SinceStart();
            QTimer::singleShot(0, widget, &QWidget::close);
        }
        return false;
    }

  private:
    void WatchVoiceList(QWidget* window) {
        auto* voices = window->findChild<QComboBox*>(QStringLiteral("voiceCombo"));
        if (voices == nullptr) return;
        connect(voices->model(), &QAbstractItemModel::rowsInserted, this, [this] {
            if (painted < 0) filled = SinceStart();
        });
    }
};

FirstPaint g_watch;

// Right after the program creates its QApplication.
void WatchTheWindow() { QCoreApplication::instance()->installEventFilter(&g_watch); }
Q_COREAPP_STARTUP_FUNCTION(WatchTheWindow)

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::atomic<double> listed{-1};
    std::thread listing;
    COrvaneApp::Seams seams;
    seams.registerSpeechEngine = [&] {
        orvane::RegisterSpeechEngine();
        // When the voice list is ready: the registration has started listing
        // them, and whichever of the two threads takes the list's lock first
        // lists them, from the same moment.
        listing = std::thread([&] {
            std::shared_ptr<const orvane::espeak::VoiceCatalog> catalog;
            orvane::espeak::GetVoiceCatalog(&catalog);
            listed = SinceStart();
        });
    };
    theApp.InitInstance(argc, argv, seams);
    if (listing.joinable()) listing.join();
    std::printf("%.1f %.1f %.1f %.1f\n", g_watch.shown, g_watch.painted, g_watch.filled,
                listed.load());
    return g_watch.painted > 0 ? 0 : 1;
}
