/*
 * Runs a test step on the next visible modal widget by polling QApplication::activeModalWidget
 * every 10 ms from a timer. The code that opened the modal is blocked in its own loop, so the step
 * can only run from that loop.
 */
#include "tests/ui/support/modal_watch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

namespace orvane::ui::testing {

std::shared_ptr<bool> WhenModalAppears(std::function<void(QWidget*)> step, int timeoutMs) {
    auto ran = std::make_shared<bool>(false);
    auto* timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    // The timer is parented to qApp and freed with deleteLater on both exits. The captured
    // shared_ptrs keep the flag and the clock alive after this function returns.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ran, clock, timeoutMs, step] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            *ran = true;
            step(modal);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
    return ran;
}

}  // namespace orvane::ui::testing
