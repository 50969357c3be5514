#include "UserDialogs.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

namespace arckit::apps {

namespace {

TNoticeProc& Shower() {
    static TNoticeProc shower;
    return shower;
}

TNoticeProc& PassingShower() {
    static TNoticeProc shower;
    return shower;
}

TQuestionProc& Asker() {
    static TQuestionProc asker;
    return asker;
}

}  // namespace

QWidget* DialogParent() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && qobject_cast<QMainWindow*>(top)) return top;
    return nullptr;
}

void SetNoticeShower(TNoticeProc shower) { Shower() = std::move(shower); }
void SetPassingNoticeShower(TNoticeProc shower) { PassingShower() = std::move(shower); }

void ShowNotice(const TNotice& notice) {
    if (Shower()) return Shower()(notice);
    if (notice.passing && PassingShower()) return PassingShower()(notice);
    QMessageBox box(notice.kind == TNoticeKind::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    QApplication::applicationDisplayName(), notice.text, QMessageBox::Ok, DialogParent());
    // Qt puts the details in a scrolling text box behind a button: a long account never makes the
    // dialog taller than the screen.
    if (!notice.details.isEmpty()) box.setDetailedText(notice.details);
    box.exec();
}

void SetQuestionAsker(TQuestionProc asker) { Asker() = std::move(asker); }

int Ask(const TQuestion& question) {
    if (Asker()) return Asker()(question);
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), question.text,
                    QMessageBox::NoButton, DialogParent());
    std::vector<QPushButton*> buttons;
    for (int i = 0; i < question.choices.size(); ++i) {
        const auto role = i == question.cancelChoice ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        buttons.push_back(box.addButton(question.choices[i], role));
    }
    if (question.cancelChoice >= 0 && question.cancelChoice < int(buttons.size()))
        box.setEscapeButton(buttons[size_t(question.cancelChoice)]);
    if (!buttons.empty()) box.setDefaultButton(buttons.front());
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return int(i);
    return question.cancelChoice;
}

}  // namespace arckit::apps
