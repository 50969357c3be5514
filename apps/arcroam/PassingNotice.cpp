/*
 * Shows the latest notice in a bar that starts hidden and stays up until the user closes it. Show
 * replaces the text and remembers the notice's folder, which decides whether the button for the
 * files appears. A click on that button passes the folder to the opener from the hooks and reports
 * an error if it could not be opened.
 */
#include "PassingNotice.h"

#include <QHBoxLayout>
#include <QStyle>

#include "ArcApplication.h"
#include "MemberOpener.h"

namespace arckit::apps {

TPassingNoticeBar::TPassingNoticeBar(QWidget* parent, const TWindowHooks& hooks)
    : QFrame(parent),
      text_(new QLabel(this)),
      showFiles_(new QPushButton(tr("ファイルを表示"), this)),
      dismiss_(new QToolButton(this)),
      hooks_(hooks) {
    setObjectName("PassingNotice");
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::AlternateBase);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dismiss_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    dismiss_->setAutoRaise(true);
    dismiss_->setToolTip(tr("閉じる"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 4, 4);
    layout->addWidget(text_, 1);
    layout->addWidget(showFiles_);
    layout->addWidget(dismiss_);
    connect(showFiles_, &QPushButton::clicked, this, &TPassingNoticeBar::ShowFolder);
    connect(dismiss_, &QToolButton::clicked, this, &QWidget::hide);
    hide();
}

void TPassingNoticeBar::Show(const TNotice& notice) {
    text_->setText(notice.text);
    folder_ = notice.folder;
    showFiles_->setVisible(!folder_.isEmpty());
    show();
}

void TPassingNoticeBar::ShowFolder() {
    // The callback works on a copy and does not capture this, so a notice that arrives before it
    // runs cannot change the folder named in the error.
    const QString folder = folder_;
    OpenWithAssociatedProgram(hooks_.memberOpener, folder.toStdString(), [folder](bool opened) {
        if (!opened) TArcApplication::ReportError(tr("フォルダ %1 を表示できませんでした。").arg(folder));
    });
}

}  // namespace arckit::apps
