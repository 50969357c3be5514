// The explorer-style viewer's form: menu and tool bar to open an archive, a path box with the view
// path of the folder shown, three display switches, the folder tree and the member list. Opening
// a file row extracts that member into a folder of the user's own and hands it to the desktop.
#pragma once

#include <arckit/controls/ArcCtrls.h>
#include <arckit/controls/ControlWindow.h>
#include <arckit/platform/Component.h>

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <functional>

#include "MemberExtraction.h"
#include "WindowHooks.h"

namespace arckit::apps {

// The form unit: its name scopes the form class, as the two programs each have a TForm1.
namespace Unit1 {

class TForm1 : public QMainWindow, public TComponent {
    Q_OBJECT

public:
    // hooks: what this window does in place of the program's dialogs and the desktop's programs
    // (tests answer there); by default, those.
    explicit TForm1(QWidget* parent = nullptr, TWindowHooks hooks = {});
    ~TForm1() override;
    std::string ClassName() const override { return "TForm1"; }

    QToolBar* ToolBar1;
    QFrame* Panel1;
    QLabel* LabeledEdit1Label;
    QLineEdit* LabeledEdit1;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    QCheckBox* CheckBox3;
    TArcTreeView* ArcTreeView1;
    QSplitter* Splitter1;
    TArcListView* ArcListView1;
    QMenu* File1;
    QAction* FileOpen1;
    QAction* FileExit1;
    QAction* FileExtract1;

    // Dialogs, replaceable so that tests answer them; an empty answer is a cancel.
    std::function<QString(QWidget* parent)> ChooseArchive;
    std::function<QString(QWidget* parent)> ChooseFolder;
    // The new name of an incoming file the user chose to extract beside the one in the way.
    std::function<QString(QWidget* parent, const QString& suggested)> AskIncomingName;
    // Asked after each progress message of an extraction whether the user has cancelled; unset,
    // the progress dialog's cancel button answers.
    std::function<bool()> ExtractionCancelled;

    // The handlers of the form.
    void FileOpen1Accept(const QString& fileName);
    void LabeledEdit1KeyDown(int key);
    void LabeledEdit1Exit();
    void ArcTreeView1Change(QTreeWidgetItem* node);
    void ArcListView1DblClick();
    void CheckBox1Click();
    void CheckBox2Click();
    void CheckBox3Click();
    void OpenMember(const TArcListRow& row);
    // Extracts the selected rows (all members when none is selected) into a chosen folder.
    void ExtractSelected(const std::string& destination);
    // The stored names of the selected rows, a folder row standing for every member below it.
    std::vector<std::string> SelectedMemberNames() const;

    HWND Handle() { return window_.Handle(); }

    const TWindowHooks& Hooks() const { return hooks_; }
    void SetHooks(TWindowHooks hooks) { hooks_ = std::move(hooks); }
    // Some hooks replaced, the others kept (the desktop part sets where passing notices go).
    void ChangeHooks(const std::function<void(TWindowHooks& hooks)>& change) { change(hooks_); }
    const TUserDialogs& Dialogs() const { return hooks_.dialogs; }

signals:
    // Around every open of an archive: before the wait (the window can show that it is busy) and
    // after it, with whether the DLL opened the file. An open that raises also ends with opened false.
    void ArchiveOpening(const QString& fileName);
    void ArchiveOpened(const QString& fileName, bool opened);
    // The Delete key on the member list.
    void DeleteRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildActions();
    void BuildPanel();
    void FitPathBox();
    void OfferFolderOf(const std::string& target);
    // renamed: the members written under a new name, with a line for each that could not be.
    void ReportExtraction(int result, size_t done, const TExtractionPlan& plan, const std::string& account,
                          const std::string& destination, size_t renamed, const QStringList& renameProblems);

    TControlWindow window_;
    int pathBoxLeft_ = 80;
    TWindowHooks hooks_;
};

}  // namespace Unit1

}  // namespace arckit::apps
