// A look into the selected member without extracting it: Space on the member list shows a pane with
// its text (in the encoding its bytes tell) or its image, read into memory through ExtractMem up to a
// size cap.
#pragma once

#include <arckit/core/ArchiveFile.h>

#include <QDockWidget>
#include <QLabel>
#include <QObject>
#include <QPlainTextEdit>
#include <QStackedWidget>

#include "Unit1Forward.h"

namespace arckit {
struct TArcListRow;
}  // namespace arckit

namespace arckit::apps {

// How much of a member is read: the head of a text, the whole of an image.
inline constexpr DWORD kQuickLookTextCap = 256 * 1024;
inline constexpr DWORD kQuickLookImageCap = 32 * 1024 * 1024;
inline constexpr qint64 kQuickLookMaxPixels = 64LL * 1024 * 1024;  // what an image may unpack to

class TQuickLook : public QObject {
    Q_OBJECT

public:
    explicit TQuickLook(Unit1::TForm1& form);

    QDockWidget* QuickLook1;
    QStackedWidget* Pages;
    QPlainTextEdit* TextView;
    QLabel* ImageView;
    QLabel* MessageView;
    // What the pane shows now: "text", "image" or "message", and the text's encoding.
    QString Shown() const;
    QString Encoding() const { return encoding_; }

    // Shows the pane for the current row, or hides it when it is shown.
    void Toggle();
    void ShowRow(const TArcListRow& row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FollowSelection();
    void ShowCurrent();
    void ShowMessage(const QString& text);
    bool ShowImage(const QByteArray& bytes);
    // The member's bytes through ExtractMem, at most cap; false (and a message shown) on failure.
    bool ReadMember(const std::string& memberName, DWORD cap, QByteArray& bytes, bool& truncated);

    Unit1::TForm1& form_;
    QMetaObject::Connection selectionConnection_;
    QString encoding_;
};

TQuickLook* QuickLookOf(const Unit1::TForm1& form);

}  // namespace arckit::apps
