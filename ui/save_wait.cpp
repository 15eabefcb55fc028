#include "ui/save_wait.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <future>

#include "ui/dialog_facade.h"

namespace orvane::ui {

namespace {

const QString kStopQuestion = QStringLiteral("正在保存音频文件。要停止保存并退出吗？");

constexpr int kPollMs = 20;

bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

// The widget an event is for: the receiver itself or the widget owning it
// (a shortcut belongs to its widget).
QWidget* WidgetOf(QObject* object) {
    while (object != nullptr && !object->isWidgetType()) object = object->parent();
    return static_cast<QWidget*>(object);
}

// While a save runs: the window's controls take no input; a close request or
// Escape is handed on as a request to stop; the context menu is the system
// menu. The window's own boxes and menus are windows of their own and work.
class SaveInputGuard final : public QObject {
  public:
    SaveInputGuard(QWidget& window, QMenu* systemMenu, std::function<void()> onStopRequest)
        : m_window(&window), m_systemMenu(systemMenu), m_onStopRequest(std::move(onStopRequest)) {
        qApp->installEventFilter(this);
    }
    ~SaveInputGuard() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window.data() && event->type() == QEvent::Close) {
            event->ignore();
            m_onStopRequest();
            return true;
        }
        QWidget* widget = WidgetOf(watched);
        if (widget == nullptr || widget->window() != m_window.data()) return false;
        if (event->type() == QEvent::ContextMenu) {
            if (!m_systemMenu.isNull()) {
                m_systemMenu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            }
            return true;
        }
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
            m_onStopRequest();
            return true;
        }
        return IsUserInput(event->type());
    }

  private:
    QPointer<QWidget> m_window;
    QPointer<QMenu> m_systemMenu;
    std::function<void()> m_onStopRequest;
};

}  // namespace

SaveWaitResult WaitForSave(QWidget& window, ISpVoice& engine, IDialogs& dialogs,
                           QMenu* systemMenu) {
    SaveWaitResult result;
    std::future<HRESULT> done =
        std::async(std::launch::async, [&engine] { return engine.WaitUntilDone(INFINITE_WAIT); });
    QEventLoop loop;
    bool asking = false;
    auto askToStop = [&] {
        if (asking || result.quit) return;
        asking = true;
        const MessageAnswer answer =
            dialogs.AskYesNo(&window, kStopQuestion, QString::fromUtf8(kAppName));
        asking = false;
        if (answer != MessageAnswer::Yes) return;
        result.quit = true;
        engine.Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr);
    };
    // Asked from the loop, not from inside the event that requested it; a
    // request left when the wait ends dies with the loop.
    SaveInputGuard guard(window, systemMenu, [&] { QTimer::singleShot(0, &loop, askToStop); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) loop.quit();
    });
    poll.start(kPollMs);
    if (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) loop.exec();
    result.status = done.get();
    return result;
}

}  // namespace orvane::ui
