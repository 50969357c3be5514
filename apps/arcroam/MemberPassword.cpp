#include "MemberPassword.h"

#include <string.h>

#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <map>

#include "Unit1.h"
#include "UserDialogs.h"

namespace arckit::apps {

namespace {

bool AskInDialog(QWidget* parent, const QString& archive, bool retry, QString& password) {
    const QString prompt =
        retry
            ? QCoreApplication::translate(
                  "MemberPassword", "パスワードが違います。\n%1 のパスワードをもう一度入力してください:")
                  .arg(archive)
            : QCoreApplication::translate(
                  "MemberPassword", "%1 には暗号化されたメンバーがあります。\nパスワードを入力してください:")
                  .arg(archive);
    bool ok = false;
    password = QInputDialog::getText(parent, QCoreApplication::translate("MemberPassword", "パスワード"),
                                     prompt, QLineEdit::Password, QString(), &ok);
    // Cancelling and entering nothing both give an empty text; only ok tells them apart.
    return ok;
}

bool Ask(Unit1::TForm1& form, const QString& archive, bool retry, QString& password) {
    const TPasswordAsker& asker = form.Hooks().passwordAsker;
    return asker ? asker(&form, archive, retry, password) : AskInDialog(&form, archive, retry, password);
}

void SayNotCarried(const Unit1::TForm1& form) {
    form.Dialogs().ShowNotice(
        {TNoticeKind::Warning,
         QCoreApplication::translate("MemberPassword",
                                     "空のパスワードや、\" と改行を含むパスワードは使えません。"),
         {}});
}

// A quote would end the quoted switch and CR or LF the command; an empty password would make the DLL
// read the next argument as the password.
bool CarriedOnCommandLine(const std::string& password) {
    // An empty password is refused here although the dialog accepts it, and RunWithPassword then
    // asks again.
    return !password.empty() && password.find_first_of("\"\r\n") == std::string::npos;
}

// The password in the option set while one operation runs, wiped on every path.
class TPasswordInOptions {
public:
    TPasswordInOptions(TArchiverOptions& options, const std::string& password) : options_(options) {
        options_.WipePassword();
        options_.Password.reserve(password.size());  // filled in place: no copy left behind
        options_.Password.append(password);
    }
    ~TPasswordInOptions() { options_.WipePassword(); }
    TPasswordInOptions(const TPasswordInOptions&) = delete;
    TPasswordInOptions& operator=(const TPasswordInOptions&) = delete;

private:
    TArchiverOptions& options_;
};

// The passwords the DLLs took, by archive, in memory only; each is wiped when it goes, the last ones
// when the program ends. Kept for the whole process rather than per window: an archive's password
// is the same whichever window opened it, and a window forgets its archive's when it closes it.
class TRememberedPasswords {
public:
    ~TRememberedPasswords() { ForgetAll(); }
    const std::string* Find(const std::string& archive) const {
        const auto it = passwords_.find(archive);
        return it == passwords_.end() ? nullptr : &it->second;
    }
    void Remember(const std::string& archive, const std::string& password) {
        Forget(archive);
        std::string& kept = passwords_[archive];
        kept.reserve(password.size());  // one buffer, filled in place: no copy left behind
        kept.append(password);
    }
    void Forget(const std::string& archive) {
        const auto it = passwords_.find(archive);
        if (it == passwords_.end()) return;
        WipeString(it->second);
        passwords_.erase(it);
    }
    void ForgetAll() {
        for (auto& [archive, password] : passwords_) WipeString(password);
        passwords_.clear();
    }

private:
    std::map<std::string, std::string> passwords_;
};

TRememberedPasswords& Remembered() {
    static TRememberedPasswords passwords;
    return passwords;
}

int RunWithPasswordInOptions(TArchiveFile& archive, const std::string& password,
                             const std::function<int()>& operation) {
    TPasswordInOptions inOptions(*archive.Options(), password);
    return operation();
}

}  // namespace

void ForgetPassword(const std::string& archiveFileName) { Remembered().Forget(archiveFileName); }
void ForgetAllPasswords() { Remembered().ForgetAll(); }
bool HasRememberedPassword(const std::string& archiveFileName) {
    return Remembered().Find(archiveFileName) != nullptr;
}

bool TakesPassword(TArchiverType type) {
    return type == TArchiverType::atZip || type == TArchiverType::atRar || type == TArchiverType::at7z;
}

void RememberPassword(const std::string& archiveFileName, const std::string& password) {
    Remembered().Remember(archiveFileName, password);
}

bool PasswordForArchive(Unit1::TForm1& form, const std::string& archiveFileName, std::string& password) {
    if (const std::string* remembered = Remembered().Find(archiveFileName)) {
        password.reserve(remembered->size());
        password.append(*remembered);
        return true;
    }
    QString answer;
    const bool given = Ask(form, QString::fromStdString(archiveFileName), false, answer);
    password = TakePassword(answer);
    if (given && CarriedOnCommandLine(password)) return true;
    if (given) SayNotCarried(form);
    WipeString(password);
    return false;
}

std::string TakePassword(QString& answer) {
    QByteArray bytes = answer.toUtf8();
    WipeString(answer);
    std::string password;
    password.reserve(size_t(bytes.size()));
    password.append(bytes.constData(), size_t(bytes.size()));
    bytes.fill('\0');
    return password;
}

void WipeString(std::string& text) {
    // A plain memset just before clear could be dropped by the optimiser; explicit_bzero is not.
    explicit_bzero(text.data(), text.size());
    text.clear();
}

void WipeString(QString& text) {
    text.fill(QChar(0));
    text.clear();
}

int RunWithPassword(Unit1::TForm1& form, TArchiveFile& archive, const std::function<int()>& operation,
                    const std::function<void()>& beforeAsking) {
    int result = operation();
    if (!TakesPassword(archive.ArchiverType())) return result;
    const std::string archiveFileName = archive.FileName();
    bool retry = false;
    if (result == kWarnPassword) {
        if (const std::string* remembered = Remembered().Find(archiveFileName)) {
            result = RunWithPasswordInOptions(archive, *remembered, operation);
            if (result != kWarnPassword) return result;
            // Not this member's: forgotten, and the user is asked as after a wrong one.
            Remembered().Forget(archiveFileName);
            retry = true;
        }
    }
    const QString archiveName = QString::fromStdString(archiveFileName);
    while (result == kWarnPassword) {
        if (beforeAsking) beforeAsking();
        QString answer;
        const bool given = Ask(form, archiveName, retry, answer);
        std::string password = TakePassword(answer);
        if (!given) {
            WipeString(password);
            break;
        }
        if (!CarriedOnCommandLine(password)) {
            WipeString(password);
            SayNotCarried(form);
            continue;
        }
        result = RunWithPasswordInOptions(archive, password, operation);
        if (result != kWarnPassword) Remembered().Remember(archiveFileName, password);
        WipeString(password);
        retry = true;
    }
    return result;
}

}  // namespace arckit::apps
