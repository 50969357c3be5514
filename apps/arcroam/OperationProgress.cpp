/*
 * Ties an archive's progress callback to a modal dialog for the life of one object. The
 * constructor installs the callback, which moves the dialog and passes the cancel answer back
 * through abort; the destructor removes it.
 */
#include "OperationProgress.h"

#include <arckit/controls/MemberNames.h>
#include <arckit/core/ARCHIVES.h>

#include <QApplication>
#include <algorithm>
#include <cstring>

namespace arckit::apps {

TOperationProgress::TOperationProgress(QWidget* parent, TArchiveFile& archive, const QString& label,
                                       int expectedMessages, std::function<bool()> cancelled)
    : archive_(archive),
      dialog_(label, QApplication::translate("OperationProgress", "キャンセル"), 0,
              std::max(expectedMessages, 1), parent),
      cancelHook_(std::move(cancelled)) {
    dialog_.setWindowModality(Qt::WindowModal);
    dialog_.setMinimumDuration(300);
    archive_.OnProgress = [this](TArchiveFile*, int32_t state, LPEXTRACTINGINFOEX info, bool& abort) {
        if (state == int32_t(ARCEXTRACT_INPROCESS) && info) {
            dialog_.setValue(std::min(++messages_, dialog_.maximum()));
            dialog_.setLabelText(DisplayText(std::string_view(
                info->exinfo.szSourceFileName, strnlen(info->exinfo.szSourceFileName, kArchiverNameLength))));
        }
        // Lets a click on Cancel be delivered while the operation holds this thread; wasCanceled
        // would not change otherwise.
        QApplication::processEvents();
        abort = cancelHook_ ? cancelHook_() : dialog_.wasCanceled();
        // Stays true once set, whatever later messages answer.
        cancelled_ = cancelled_ || abort;
    };
}

TOperationProgress::~TOperationProgress() {
    // The callback captures this, so it must be gone before the members it uses.
    archive_.OnProgress = nullptr;
    dialog_.reset();
}

}  // namespace arckit::apps
