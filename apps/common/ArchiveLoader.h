// Reading an archive's member records on a worker thread, so that the window keeps moving,
// painting and answering while a large archive is listed. The archive component is used on the
// worker alone (its own component, no window): the records come back as plain data and the views
// take them on the window thread. While a load runs, a panel at the bottom of the host window
// counts the members read and offers Cancel.
#pragma once

#include <arckit/abi/ArchiverDllInterface.h>

#include <QObject>
#include <QPointer>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QWidget;

namespace arckit::apps {

struct TLoadedMembers {
    std::vector<TArcMemberInfo> members;
    int enumResult = 0;      // as TCustomArcListView::LastEnumResult
    bool cancelled = false;  // Cancel, or a later Load, ended it: members is empty
};

class TArchiveLoader : public QObject {
    Q_OBJECT

public:
    // What runs on the worker: appends the records to members, counts them in read, stops between
    // two records once stop is requested (the archive closed), returns the enumeration's result.
    using TReader = std::function<int(const std::string& fileName, std::vector<TArcMemberInfo>& members,
                                      std::stop_token stop, std::atomic<size_t>& read)>;

    // The panel is a child of host, shown over its bottom edge while a load runs.
    explicit TArchiveLoader(QWidget* host);
    ~TArchiveLoader() override;
    // The window's loader, made at its first use: one per window, so that an open cancels the
    // window's load under way.
    static TArchiveLoader& Of(QWidget* host);

    // Reads the archive on a worker while the window thread goes on handling its events, and
    // returns when the reading has ended: with the records, or cancelled. A Load while another is
    // under way (from an event handled meanwhile) cancels that one first. Errors of the archive
    // component raised on the worker are raised here.
    TLoadedMembers Load(const std::string& fileName);
    // Ends the load under way, if any: the worker is stopped and joined, no archive is left open.
    void Cancel();
    bool Loading() const { return job_ != nullptr; }

    // The reader used from now on (the archive component's enumeration by default).
    void SetReader(TReader reader) { reader_ = std::move(reader); }

signals:
    // The members read so far, a few times a second while a load runs.
    void Progress(qulonglong members);

private:
    struct TJob;
    void ShowPanel(const std::string& fileName);
    void HidePanel();
    void ShowCount();

    TReader reader_;
    std::shared_ptr<TJob> job_;
    QPointer<QWidget> host_;
    QWidget* panel_ = nullptr;
    QLabel* label_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace arckit::apps
