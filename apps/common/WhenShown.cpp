#include "WhenShown.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace arckit::apps {

namespace {

// A window manager that never maps the window must not keep the work from running at all.
constexpr int kLongestWaitMs = 1000;
constexpr int kPollMs = 10;

void Poll(QPointer<QWidget> window, std::function<void()> work, int waited) {
    if (!window) return;
    QWindow* handle = window->windowHandle();
    if ((handle && handle->isExposed()) || waited >= kLongestWaitMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        work();
        return;
    }
    QTimer::singleShot(kPollMs, window,
                       [window, work = std::move(work), waited] { Poll(window, work, waited + kPollMs); });
}

}  // namespace

void RunWhenShown(QWidget& window, std::function<void()> work) { Poll(&window, std::move(work), 0); }

}  // namespace arckit::apps
