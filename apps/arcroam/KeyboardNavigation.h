// The keys of a file manager on the explorer-style viewer: Enter opens the current row, Backspace
// and Alt+Up go to the parent folder, Alt+Left and Alt+Right go back and forward, F5 reads the
// archive again, Ctrl+F filters the list by name and Delete asks for the selected members to go.
#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>

#include "Unit1Forward.h"
#include "ViewHistory.h"

namespace arckit::apps {

class TNameFilter;

class TKeyboardNavigation : public QObject {
    Q_OBJECT

public:
    TKeyboardNavigation(Unit1::TForm1* form, TNameFilter* filter);

    QMenu* ViewMenu() const { return viewMenu_; }
    QAction* BackAction() const { return back_; }
    QAction* ForwardAction() const { return forward_; }
    QAction* UpAction() const { return up_; }
    QAction* ReloadAction() const { return reload_; }

    void OpenCurrentRow();
    void GoUp();
    void GoBack();
    void GoForward();
    void Reload();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* NewAction(const QString& text, const QList<QKeySequence>& keys, const char* icon);
    void PathShown(const std::string& path);
    void ShowFromHistory(const std::optional<std::string>& path);
    void UpdateActions();

    Unit1::TForm1* form_;
    TNameFilter* filter_;
    TViewHistory history_;
    bool followingHistory_ = false;
    QMenu* viewMenu_;
    QAction* back_;
    QAction* forward_;
    QAction* up_;
    QAction* reload_;
    QAction* find_;
    QAction* delete_;
};

}  // namespace arckit::apps
