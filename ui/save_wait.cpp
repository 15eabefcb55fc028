#include "ui/save_wait.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <future>

namespace orvane::ui {

namespace {

// Holds back close requests for as long as it lives, then replays one.
class CloseDeferrer final : public QObject {
  public:
    explicit CloseDeferrer(QWidget& window) : m_window(&window) { window.installEventFilter(this); }
    ~CloseDeferrer() override {
        if (m_window.isNull()) return;
        m_window->removeEventFilter(this);
        if (m_closeRequested) {
            QMetaObject::invokeMethod(m_window.data(), &QWidget::close, Qt::QueuedConnection);
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window.data() && event->type() == QEvent::Close) {
            m_closeRequested = true;
            event->ignore();
            return true;
        }
        return false;
    }

  private:
    QPointer<QWidget> m_window;
    bool m_closeRequested = false;
};

constexpr int kPollMs = 20;

}  // namespace

HRESULT WaitUntilDoneKeepingWindowPainted(QWidget& window, ISpVoice& engine) {
    CloseDeferrer deferClose(window);
    std::future<HRESULT> done =
        std::async(std::launch::async, [&engine] { return engine.WaitUntilDone(INFINITE_WAIT); });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) loop.quit();
    });
    poll.start(kPollMs);
    if (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return done.get();
}

}  // namespace orvane::ui
