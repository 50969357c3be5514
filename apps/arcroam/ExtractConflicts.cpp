/*
 * Settles what happens when an extracted file meets one already there. AskAboutConflict shows both
 * sides and loops until it has an answer it can return; a new name counts only once RenamedTarget
 * accepts it. WriteRenamedMembers then handles the members given new names: it stages them
 * together in a folder, copies each to its target with CopyIntoNewFile and removes the folder. The
 * copy creates its target exclusively, so a file that appeared after the question is still not
 * overwritten.
 */
#include "ExtractConflicts.h"

#include <arckit/platform/FileTime.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QInputDialog>
#include <QLocale>
#include <filesystem>

#include "MemberProperties.h"
#include "MemberStaging.h"
#include "UserDialogs.h"

namespace arckit::apps {

namespace {

QString SizeText(qulonglong bytes) {
    // Below 1024 the formatted size already gives the exact bytes; from there on it is rounded, so
    // the full count follows in brackets.
    if (bytes < 1024) return QLocale().formattedDataSize(qint64(bytes));
    return QStringLiteral("%1 (%2)").arg(QLocale().formattedDataSize(qint64(bytes)),
                                         QLocale().toString(bytes));
}

QString SideText(const QString& label, qulonglong bytes, const QString& time) {
    return QStringLiteral("%1: %2, %3").arg(label, SizeText(bytes), time);
}

// Copies from into a new file to, which must not exist (a link there included); the time and the
// permission bits come along.
bool CopyIntoNewFile(const std::string& from, const std::string& to) {
    // O_NOFOLLOW makes the open fail if the staged member is itself a symbolic link, so a link's
    // destination is not copied in its place.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return false;
    struct stat st {};
    // The check is made on the open descriptor, so it concerns the very file that is read;
    // directories and devices are turned away.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    const int out =
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (ssize_t n; ok && (n = ::read(in, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            ok = false;
            break;
        }
        // A write may take less than it was given: if 40000 of 65536 bytes go out, the next round
        // starts at offset 40000 with the remaining 25536.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    // The times are set after the last write, because writing would move the modification time
    // again.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ok && ::futimens(out, times) == 0;
    // close stands first in the expression so that it runs even after an earlier failure, and its
    // own error also fails the copy.
    ok = ::close(out) == 0 && ok;
    ::close(in);
    // O_EXCL guarantees that this call created the file, so removing the incomplete copy cannot
    // delete one that was there before.
    if (!ok) ::unlink(to.c_str());
    return ok;
}

}  // namespace

QString AskIncomingNameInDialog(QWidget* parent, const QString& suggested) {
    bool ok = false;
    const QString name = QInputDialog::getText(
        parent, QCoreApplication::translate("ExtractConflicts", "名前を変えて展開"),
        QCoreApplication::translate("ExtractConflicts", "展開するファイルの新しい名前:"), QLineEdit::Normal,
        suggested, &ok);
    return ok ? name : QString();
}

QString FreeNameBeside(const std::string& target) {
    const QFileInfo info(QString::fromStdString(target));
    // Only the last suffix is split off: "a.tar.gz" gives "a.tar (2).gz".
    const QString base = info.completeBaseName(), suffix = info.suffix();
    for (int n = 2; n < 1000; ++n) {
        const QString name = suffix.isEmpty() ? QStringLiteral("%1 (%2)").arg(base).arg(n)
                                              : QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(suffix);
        if (!RenamedTarget(target, name.toStdString()).empty()) return name;
    }
    // With 2 to 999 all refused there is no suggestion, and the user is asked with an empty one.
    return {};
}

QString ConflictQuestionText(const TArcMemberInfo* member, const std::string& target) {
    QStringList lines;
    lines << QCoreApplication::translate("ExtractConflicts", "%1 は既にあります。")
                 .arg(QString::fromStdString(target));
    struct stat st {};
    // lstat describes a link by itself, not by the file it points to. If the call fails, the line
    // for the existing file is left out.
    if (::lstat(target.c_str(), &st) == 0)
        lines << SideText(
            QCoreApplication::translate("ExtractConflicts", "既にあるファイル"), qulonglong(st.st_size),
            QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
    if (member)
        lines << SideText(QCoreApplication::translate("ExtractConflicts", "書庫の中のファイル"),
                          qulonglong(member->llOriginalSize), MemberWriteTimeText(*member));
    lines << QCoreApplication::translate("ExtractConflicts", "書庫の中のファイルで上書きしますか?");
    return lines.join('\n');
}

TConflictAnswer AskAboutConflict(const TArcMemberInfo* member, const std::string& target,
                                 std::string& newName, QWidget* parent, const TIncomingNameAsker& askName,
                                 const TUserDialogs& dialogs) {
    TQuestion question;
    question.text = ConflictQuestionText(member, target);
    question.choices = {QCoreApplication::translate("ExtractConflicts", "上書き"),
                        QCoreApplication::translate("ExtractConflicts", "スキップ"),
                        QCoreApplication::translate("ExtractConflicts", "すべて上書き"),
                        QCoreApplication::translate("ExtractConflicts", "すべてスキップ"),
                        QCoreApplication::translate("ExtractConflicts", "名前を変えて展開"),
                        QCoreApplication::translate("ExtractConflicts", "キャンセル")};
    // The choices, this index and the answers array go by position, so a choice added or moved
    // must change in all three, and in the range check below.
    question.cancelChoice = 5;
    static constexpr TConflictAnswer answers[] = {TConflictAnswer::Overwrite,    TConflictAnswer::Skip,
                                                  TConflictAnswer::OverwriteAll, TConflictAnswer::SkipAll,
                                                  TConflictAnswer::Rename,       TConflictAnswer::Cancel};
    for (;;) {
        const int choice = dialogs.Ask(question);
        // An index outside the list counts as Cancel and is kept from reading past the array.
        if (choice < 0 || choice > 5) return TConflictAnswer::Cancel;
        if (answers[choice] != TConflictAnswer::Rename) return answers[choice];
        const QString name = askName(parent, FreeNameBeside(target));
        if (name.isEmpty()) continue;
        // newName is set before it is checked and may keep a refused name if the user then picks
        // another answer, so it has meaning only with Rename.
        newName = name.toStdString();
        if (!RenamedTarget(target, newName).empty()) return TConflictAnswer::Rename;
        dialogs.ShowNotice(
            {TNoticeKind::Warning,
             QCoreApplication::translate("ExtractConflicts", "%1 は使えないか、既にある名前です。").arg(name),
             {}});
    }
}

size_t WriteRenamedMembers(Unit1::TForm1& form, const std::vector<TRenamedMember>& renamed,
                           QStringList& problems) {
    if (renamed.empty()) return 0;
    std::vector<std::string> names;
    for (const TRenamedMember& r : renamed) names.push_back(r.memberName);
    // All names are staged in one call rather than one extraction for each member.
    const TStagedMembers staged = StageMembers(form, names);
    size_t written = 0;
    for (const TRenamedMember& r : renamed) {
        const std::string from =
            staged.folder.empty() ? std::string() : ExtractionTarget(staged.folder, r.memberName);
        // Without a staging folder, from is empty and each member lands in problems. One failed
        // copy does not stop the others.
        if (!from.empty() && CopyIntoNewFile(from, r.target))
            ++written;
        else
            problems << QCoreApplication::translate("ExtractConflicts",
                                                    "%1 を %2 として展開できませんでした。")
                            .arg(QString::fromStdString(r.memberName), QString::fromStdString(r.target));
    }
    std::error_code ec;
    // The staging folder goes whether or not the copies succeeded; the error code overload reports
    // a failed removal there instead of throwing, and the count stands.
    if (!staged.folder.empty()) std::filesystem::remove_all(staged.folder, ec);
    return written;
}

}  // namespace arckit::apps
