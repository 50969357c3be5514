/*
 * Counts list rows and turns the totals into status bar text. Model resets, layout changes and
 * selection changes all lead to Update, which recomputes both labels from the list instead of
 * keeping running totals. The busy mark is independent of that and follows only ShowBusy and
 * HideBusy.
 */
#include "StatusSummary.h"

#include <arckit/controls/ArcListView.h>

#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLocale>

namespace arckit::apps {

TRowSummary SummarizeRows(const std::vector<const TArcListRow*>& rows) {
    TRowSummary summary;
    for (const TArcListRow* row : rows) {
        // Folder rows are counted before row->member is touched, so only file rows need a valid
        // member pointer.
        if (row->IsFolder()) {
            ++summary.folders;
            continue;
        }
        ++summary.files;
        summary.size += row->member->llOriginalSize;
        summary.packed += row->member->llCompressedSize;
    }
    return summary;
}

QString SummaryText(const TRowSummary& summary) {
    const QLocale locale;
    const QString sizes = TStatusSummary::tr("%1、圧縮後 %2")
                              .arg(locale.formattedDataSize(qint64(summary.size)),
                                   locale.formattedDataSize(qint64(summary.packed)));
    // Each count takes its own plural form; the pattern joins them in the language's way.
    return TStatusSummary::tr("%1、%2 (%3)")
        .arg(TStatusSummary::tr("%n 個のファイル", nullptr, int(summary.files)),
             TStatusSummary::tr("%n 個のフォルダ", nullptr, int(summary.folders)), sizes);
}

// The status bar is the parent of this object and its widgets, while the list is only borrowed.
TStatusSummary::TStatusSummary(TCustomArcListView* list, QStatusBar* bar)
    : QObject(bar),
      list_(list),
      shown_(new QLabel(bar)),
      selected_(new QLabel(bar)),
      busyText_(new QLabel(bar)),
      busy_(new QProgressBar(bar)) {
    shown_->setObjectName("ShownSummary");
    selected_->setObjectName("SelectedSummary");
    busy_->setObjectName("LoadingIndicator");
    busy_->setRange(0, 0);  // no known end: the bar says "working" rather than how far
    busy_->setMaximumWidth(120);
    busy_->setTextVisible(false);
    bar->addWidget(shown_);
    bar->addWidget(selected_);
    bar->addPermanentWidget(busyText_);
    bar->addPermanentWidget(busy_);
    // Hidden explicitly, because Busy() asks isHidden(), which depends on this flag and not on
    // whether the window is on screen.
    busyText_->hide();
    busy_->hide();

    // The list must already have its model and selection model here; the connections stay with
    // these objects even if the list is given others.
    QAbstractItemModel* model = list_->model();
    connect(model, &QAbstractItemModel::modelReset, this, &TStatusSummary::Update);
    connect(model, &QAbstractItemModel::layoutChanged, this, &TStatusSummary::Update);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TStatusSummary::Update);
    Update();
}

TRowSummary TStatusSummary::Shown() const {
    // These pointers refer to the list's own rows and are used up before returning, so no later
    // reload can leave them dangling.
    std::vector<const TArcListRow*> rows;
    rows.reserve(size_t(list_->RowCount()));
    for (int i = 0; i < list_->RowCount(); ++i)
        if (!list_->isRowHidden(i, QModelIndex())) rows.push_back(&list_->Row(i));
    return SummarizeRows(rows);
}

TRowSummary TStatusSummary::Selected() const { return SummarizeRows(list_->SelectedRows()); }

void TStatusSummary::Update() {
    // Without an archive both labels go blank instead of reading as zero files and zero folders.
    if (list_->ArcFileName().empty()) {
        shown_->clear();
        selected_->clear();
        return;
    }
    shown_->setText(SummaryText(Shown()));
    const TRowSummary selected = Selected();
    if (selected.files + selected.folders == 0)
        selected_->clear();
    else
        selected_->setText(tr("選択: %1").arg(SummaryText(selected)));
}

// Calls are not counted: one HideBusy ends the mark however often this ran. Only the last part of
// the path is shown, so "/data/a.zip" reads "a.zip".
void TStatusSummary::ShowBusy(const QString& fileName) {
    busyText_->setText(tr("%1 を読み込んでいます...").arg(QFileInfo(fileName).fileName()));
    busyText_->show();
    busy_->show();
}

void TStatusSummary::HideBusy() {
    busyText_->hide();
    busy_->hide();
}

}  // namespace arckit::apps
