/*
 * Shows notices and questions in modal boxes, unless the window has set a hook, which then takes
 * the whole call before a box is built. Both boxes look up their parent through DialogParent just
 * before they open.
 */
#include "UserDialogs.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

namespace arckit::apps {

QWidget* DialogParent() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && qobject_cast<QMainWindow*>(top)) return top;
    return nullptr;
}

void TUserDialogs::ShowNotice(const TNotice& notice) const {
    // Tested first, so it gets passing notices too, even where passingNoticeShower is set.
    if (noticeShower) return noticeShower(notice);
    if (notice.passing && passingNoticeShower) return passingNoticeShower(notice);
    QMessageBox box(notice.kind == TNoticeKind::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    QApplication::applicationDisplayName(), notice.text, QMessageBox::Ok, DialogParent());
    // Qt puts the details in a scrolling text box behind a button: a long account never makes the
    // dialog taller than the screen.
    if (!notice.details.isEmpty()) box.setDetailedText(notice.details);
    box.exec();
}

int TUserDialogs::Ask(const TQuestion& question) const {
    if (questionAsker) return questionAsker(question);
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), question.text,
                    QMessageBox::NoButton, DialogParent());
    std::vector<QPushButton*> buttons;
    for (int i = 0; i < question.choices.size(); ++i) {
        // Qt may place buttons by role, so the answer comes from the order in buttons, not from
        // the position on screen.
        const auto role = i == question.cancelChoice ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        buttons.push_back(box.addButton(question.choices[i], role));
    }
    if (question.cancelChoice >= 0 && question.cancelChoice < int(buttons.size()))
        box.setEscapeButton(buttons[size_t(question.cancelChoice)]);
    if (!buttons.empty()) box.setDefaultButton(buttons.front());
    box.exec();
    // The result of exec() is no index for custom buttons, so the clicked one is looked up: the
    // second of three choices gives 1.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return int(i);
    // Reached when none of these buttons was clicked, as with empty choices, where Qt adds an OK
    // of its own.
    return question.cancelChoice;
}

}  // namespace arckit::apps
