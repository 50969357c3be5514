// The progress dialog of one archive operation: the DLL's progress messages move it, and its Cancel
// button (or the hook a test installs) stops the DLL at the next message.
#pragma once

#include <arckit/core/ArchiveFile.h>

#include <QProgressDialog>
#include <functional>

namespace arckit::apps {

class TOperationProgress {
public:
    // cancelled, when set, is asked instead of the dialog's button.
    TOperationProgress(QWidget* parent, TArchiveFile& archive, const QString& label, int expectedMessages,
                       std::function<bool()> cancelled);
    ~TOperationProgress();
    TOperationProgress(const TOperationProgress&) = delete;
    TOperationProgress& operator=(const TOperationProgress&) = delete;

    bool Cancelled() const { return cancelled_; }
    // Hides the dialog and stops it from coming up by itself until the next progress message: a
    // question asked meanwhile keeps the screen and the keyboard.
    void Hide() { dialog_.reset(); }

private:
    TArchiveFile& archive_;
    QProgressDialog dialog_;
    std::function<bool()> cancelHook_;
    int messages_ = 0;
    bool cancelled_ = false;
};

}  // namespace arckit::apps
