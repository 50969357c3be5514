#include "ArchiveLoader.h"

#include <arckit/controls/MemberReader.h>

#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <thread>

namespace arckit::apps {

namespace {

constexpr int kProgressIntervalMs = 100;

int ReadWithOwnComponent(const std::string& fileName, std::vector<TArcMemberInfo>& members,
                         std::stop_token stop, std::atomic<size_t>& read) {
    // No owner and no window: nothing of the window thread is touched from the worker.
    TMemberReadControl control;
    control.stop = std::move(stop);
    control.read = &read;
    return ReadArchiveMembers(nullptr, 0, fileName, members, control);
}

}  // namespace

// One load: what the worker writes is read on the window thread only after it has been joined.
struct TArchiveLoader::TJob {
    std::jthread thread;
    std::atomic<size_t> read{0};
    std::atomic<bool> done{false};
    TLoadedMembers result;
    std::exception_ptr error;
    bool cancelled = false;         // window thread only
    QEventLoop* waiting = nullptr;  // the loop of the Load that waits for this job; window thread only
};

TArchiveLoader::TArchiveLoader(QWidget* host) : QObject(host), reader_(ReadWithOwnComponent), host_(host) {
    setObjectName(QStringLiteral("archiveLoader"));
}

TArchiveLoader::~TArchiveLoader() { Cancel(); }

TArchiveLoader& TArchiveLoader::Of(QWidget* host) {
    if (auto* loader =
            host->findChild<TArchiveLoader*>(QStringLiteral("archiveLoader"), Qt::FindDirectChildrenOnly))
        return *loader;
    return *new TArchiveLoader(host);
}

TLoadedMembers TArchiveLoader::Load(const std::string& fileName) {
    Cancel();
    auto job = std::make_shared<TJob>();
    job_ = job;
    QEventLoop loop;
    job->waiting = &loop;
    ShowPanel(fileName);
    job->thread = std::jthread([this, job, reader = reader_, fileName](std::stop_token stop) {
        try {
            job->result.enumResult = reader(fileName, job->result.members, std::move(stop), job->read);
        } catch (...) {
            job->error = std::current_exception();
        }
        job->done = true;
        // Dropped by Qt when the loader is gone; a job already cancelled has no loop left.
        QMetaObject::invokeMethod(
            this,
            [job] {
                if (job->waiting) job->waiting->quit();
            },
            Qt::QueuedConnection);
    });
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, &TArchiveLoader::ShowCount);
    ticker.start(kProgressIntervalMs);
    loop.exec();
    job->waiting = nullptr;
    // A loop ended from outside (the application quitting) counts as a cancel.
    if (!job->cancelled && !job->done && job_ == job) Cancel();
    if (job->cancelled) return TLoadedMembers{{}, 0, true};
    job->thread.join();
    job_.reset();
    HidePanel();
    if (job->error) std::rethrow_exception(job->error);
    return std::move(job->result);
}

void TArchiveLoader::Cancel() {
    if (!job_) return;
    const std::shared_ptr<TJob> job = std::move(job_);
    job->cancelled = true;
    job->thread.request_stop();
    // The reader stops between two records and closes the archive before the join returns.
    job->thread.join();
    job->result = {};
    if (job->waiting) job->waiting->quit();
    HidePanel();
}

void TArchiveLoader::ShowPanel(const std::string& fileName) {
    if (!host_) return;
    if (!panel_) {
        panel_ = new QWidget(host_);
        panel_->setObjectName(QStringLiteral("archiveLoadPanel"));
        panel_->setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(panel_);
        label_ = new QLabel(panel_);
        cancel_ = new QPushButton(tr("キャンセル"), panel_);
        cancel_->setObjectName(QStringLiteral("archiveLoadCancel"));
        layout->addWidget(label_);
        layout->addWidget(cancel_);
        connect(cancel_, &QPushButton::clicked, this, &TArchiveLoader::Cancel);
    }
    panel_->setToolTip(QString::fromStdString(fileName));
    label_->setText(tr("読み込み中…"));
    panel_->adjustSize();
    panel_->move(0, std::max(0, host_->height() - panel_->height()));
    panel_->raise();
    panel_->show();
}

void TArchiveLoader::HidePanel() {
    if (panel_) panel_->hide();
}

void TArchiveLoader::ShowCount() {
    if (!job_) return;
    const size_t read = job_->read;
    if (label_) {
        label_->setText(tr("読み込み中… %n 個のメンバー", nullptr, int(std::min<size_t>(read, INT_MAX))));
        panel_->adjustSize();
    }
    emit Progress(qulonglong(read));
}

}  // namespace arckit::apps
