// The simple viewer's form: a button to open an archive, the folder tree on the left and the
// member list on the right.
#pragma once

#include <arckit/controls/ArcCtrls.h>
#include <arckit/platform/Component.h>

#include <QFrame>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QWidget>
#include <functional>

#include "UserDialogs.h"

namespace arckit::apps {

// The form unit: its name scopes the form class, as the two programs each have a TForm1.
namespace ArcpeekUnit {

class TForm1 : public QWidget, public TComponent {
    Q_OBJECT

public:
    // dialogs: how this window shows notices and asks (tests answer there); by default the boxes.
    explicit TForm1(QWidget* parent = nullptr, TUserDialogs dialogs = {});
    ~TForm1() override;
    std::string ClassName() const override { return "TForm1"; }

    // The open-file dialog; replaceable so that tests choose the file. Answers the chosen name or
    // an empty string when the user cancels.
    struct TOpenDialog {
        QString Filter;
        std::function<QString(QWidget* parent, const QString& filter)> Execute;
    };

    QFrame* Panel1;
    QPushButton* Button1;
    QFrame* Panel2;
    TArcTreeView* ArcTreeView1;
    QSplitter* Splitter1;
    TArcListView* ArcListView1;
    QStatusBar* StatusBar1;
    TOpenDialog OpenDialog1;

    // The handlers of the form.
    void FormCreate();
    void Button1Click();
    void ArcListView1DblClick();

    const TUserDialogs& Dialogs() const { return dialogs_; }
    void SetDialogs(TUserDialogs dialogs) { dialogs_ = std::move(dialogs); }

    // Opens a file named on the command line as if chosen in the dialog.
    void OpenArchive(const QString& fileName);

protected:
    // An archive dropped on the window from a file manager is opened as if chosen in the dialog.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildComponents();
    QString panel1Caption_ = QStringLiteral("Panel1");
    TUserDialogs dialogs_;
};

}  // namespace ArcpeekUnit

}  // namespace arckit::apps
