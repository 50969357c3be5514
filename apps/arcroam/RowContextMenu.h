// The menu of the member list's rows: Open, Open with…, Extract…, Copy name, Rename…, Delete,
// Properties. Rename and Delete are the Archive menu's, as the open archive's driver allows them.
#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>

#include "Unit1Forward.h"

namespace arckit::apps {

class TRowContextMenu : public QObject {
    Q_OBJECT

public:
    explicit TRowContextMenu(Unit1::TForm1& form);

    QMenu* RowMenu1;
    QAction* RowOpen1;
    QAction* RowOpenWith1;
    QAction* RowExtract1;
    QAction* RowCopyName1;
    QAction* RowRename1;
    QAction* RowDelete1;
    QAction* RowProperties1;

    // Enables what the selection allows; the menu then pops up at pos (viewport coordinates).
    void UpdateActions();
    void Popup(const QPoint& pos);

    void OpenWith();
    void CopyNames();
    void ShowProperties();

private:
    QAction* AddAction(const QString& text, const char* name, const char* icon);

    Unit1::TForm1& form_;
};

TRowContextMenu* RowContextMenuOf(const Unit1::TForm1& form);

}  // namespace arckit::apps
