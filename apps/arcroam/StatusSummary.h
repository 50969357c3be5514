// The status bar of the explorer-style viewer: how many files and folders the list shows with
// their total and packed sizes, the same for the selection, and a busy mark while an archive loads.
#pragma once

#include <arckit/controls/ArcListRows.h>

#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QStatusBar>
#include <cstdint>
#include <vector>

namespace arckit {
class TCustomArcListView;
}  // namespace arckit

namespace arckit::apps {

struct TRowSummary {
    size_t files = 0;
    size_t folders = 0;
    uint64_t size = 0;  // of the files; a folder row has no size of its own
    uint64_t packed = 0;
};

TRowSummary SummarizeRows(const std::vector<const TArcListRow*>& rows);
// "3 個のファイル、1 個のフォルダ (12.5 KB、圧縮後 4.1 KB)" in the user's language.
QString SummaryText(const TRowSummary& summary);

class TStatusSummary : public QObject {
    Q_OBJECT

public:
    TStatusSummary(TCustomArcListView* list, QStatusBar* bar);

    // The counts of the rows shown (those a filter leaves) and of the selected ones among them.
    TRowSummary Shown() const;
    TRowSummary Selected() const;
    QString ShownText() const { return shown_->text(); }
    QString SelectedText() const { return selected_->text(); }
    bool Busy() const { return !busy_->isHidden(); }

    void Update();
    void ShowBusy(const QString& fileName);
    void HideBusy();

private:
    TCustomArcListView* list_;
    QLabel* shown_;
    QLabel* selected_;
    QLabel* busyText_;
    QProgressBar* busy_;
};

}  // namespace arckit::apps
