// Drag and drop between the window and the desktop: members dragged out are extracted first and
// offered as file URLs; an archive dropped on the window is opened; files dropped on an open archive
// that can take them are added after the user says so.
#pragma once

#include <QMimeData>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "Unit1Forward.h"

namespace arckit::apps {

class TMemberDrag : public QObject {
    Q_OBJECT

public:
    explicit TMemberDrag(Unit1::TForm1& form);
    // The folders its drags extracted into go with it (the window closes): a receiver has copied
    // the files by then, and the decoded members of an archive should not outlive the program.
    ~TMemberDrag() override;

    // The selected rows extracted, as file URLs; null when nothing could be offered.
    std::unique_ptr<QMimeData> SelectionMimeData();
    // What a drop of these local files does: opens an archive or adds the files.
    void Dropped(const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StartDrag();
    bool DropEvent(QEvent* event);

    Unit1::TForm1& form_;
    QPointer<QWidget> listViewport_;  // compared only: it may be going when an event comes
    QPoint pressedAt_;
    bool pressed_ = false;
    std::vector<std::string> stagedFolders_;
};

}  // namespace arckit::apps
