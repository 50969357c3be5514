// What makes the explorer-style form a desktop archive manager around the form itself: the status
// bar, the name filter, the file-manager keys, the Recent menu and open dialog, the window title
// and the window's remembered size, splitter and columns. The form stays as its design has it; the
// program attaches this to it.
#pragma once

#include <QObject>
#include <QSettings>
#include <memory>

#include "RecentArchives.h"
#include "Unit1Forward.h"

namespace arckit::apps {

class TKeyboardNavigation;
class TNameFilter;
class TStatusSummary;
class TPassingNoticeBar;

class TArcroamDesktop : public QObject {
    Q_OBJECT

public:
    // settings holds the recent list and the window's state; it must outlive the form.
    TArcroamDesktop(Unit1::TForm1* form, QSettings* settings);
    ~TArcroamDesktop() override;

    TKeyboardNavigation* Navigation() const { return navigation_; }
    TNameFilter* Filter() const { return filter_; }
    TStatusSummary* Status() const { return status_; }
    TPassingNoticeBar* PassingNotice() const { return passing_; }
    TRecentArchives& Recent() { return recent_; }
    QMenu* RecentMenu() const { return recentMenu_; }

    void SaveWindowState();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RestoreWindowState();
    void Opening(const QString& fileName);
    void Opened(const QString& fileName, bool opened);

    Unit1::TForm1* form_;
    QSettings* settings_;
    TRecentArchives recent_;
    QMenu* recentMenu_;
    TNameFilter* filter_;
    TStatusSummary* status_;
    TKeyboardNavigation* navigation_;
    bool busyCursor_ = false;
    QObject* listViewport_ = nullptr;
    TPassingNoticeBar* passing_ = nullptr;
};

}  // namespace arckit::apps
