// Runs work once a shown window is on the screen, so that a long first step (reading an archive
// named on the command line) finds the window drawn rather than an empty frame.
#pragma once

#include <QWidget>
#include <functional>

namespace arckit::apps {

void RunWhenShown(QWidget& window, std::function<void()> work);

}  // namespace arckit::apps
