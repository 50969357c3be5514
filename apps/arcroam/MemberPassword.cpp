/*
 * Runs an archive operation and repeats it with a password for as long as the result says one is
 * needed. RunWithPassword drives the loop: it asks through the dialog or its replacement, checks
 * that the text can stand in a quoted switch, and lets TPasswordInOptions place it in the
 * archive's UserOptions for one run. The operation has to read those same options, or the password
 * never reaches it.
 */
#include "MemberPassword.h"

#include <string.h>

#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>

#include "UserDialogs.h"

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

TPasswordAsker& Asker() {
    static TPasswordAsker asker;
    return asker;
}

bool Ask(QWidget* parent, const QString& archive, bool retry, QString& password) {
    return Asker() ? Asker()(parent, archive, retry, password)
                   : AskInDialog(parent, archive, retry, password);
}

// A quote would end the quoted switch and CR or LF the command; an empty password would make the DLL
// read the next argument as the password.
bool CarriedOnCommandLine(const std::string& password) {
    // An empty password is refused here although the dialog accepts it, and RunWithPassword then
    // asks again.
    return !password.empty() && password.find_first_of("\"\r\n") == std::string::npos;
}

// The option set's own free text, put back (and the text that held the password wiped) on every path.
class TPasswordInOptions {
public:
    // With "-r" saved, the switch "-p" and the password "abc", the text becomes -r "-pabc". The
    // quotes keep a password with spaces in one argument.
    TPasswordInOptions(TArchiverOptions& options, const std::string& passwordSwitch,
                       const std::string& password)
        : options_(options), saved_(options.UserOptions) {
        std::string& text = options_.UserOptions;
        // The appends add at most three characters of their own, a space and two quotes, so 4 is
        // enough and the buffer does not move while the password is written.
        text.reserve(saved_.size() + passwordSwitch.size() + password.size() + 4);  // no copy left behind
        if (!saved_.empty()) text += " ";
        text += "\"" + passwordSwitch;
        text += password;
        text += "\"";
    }
    ~TPasswordInOptions() {
        // Wiped before the assignment, since a shorter saved text would overwrite only the front
        // of the old characters.
        WipeString(options_.UserOptions);
        options_.UserOptions = saved_;
    }
    // A copy would restore the options a second time, perhaps in the middle of another run.
    TPasswordInOptions(const TPasswordInOptions&) = delete;
    TPasswordInOptions& operator=(const TPasswordInOptions&) = delete;

private:
    TArchiverOptions& options_;
    std::string saved_;
};

}  // namespace

std::string PasswordSwitch(TArchiverType type) {
    switch (type) {
        case TArchiverType::atZip:
            return "-P";  // unzip's
        case TArchiverType::atRar:
        case TArchiverType::at7z:
            return "-p";
        default:
            // An empty switch makes RunWithPassword return the first result without asking.
            return {};
    }
}

void SetPasswordAsker(TPasswordAsker asker) { Asker() = std::move(asker); }

void WipeString(std::string& text) {
    // A plain memset just before clear could be dropped by the optimiser; explicit_bzero is not.
    explicit_bzero(text.data(), text.size());
    text.clear();
}

void WipeString(QString& text) {
    text.fill(QChar(0));
    text.clear();
}

int RunWithPassword(QWidget* parent, TArchiveFile& archive, const std::function<int()>& operation) {
    // The first run uses the options as they are, so an archive that needs no password raises no
    // question.
    int result = operation();
    const std::string passwordSwitch = PasswordSwitch(archive.ArchiverType());
    if (passwordSwitch.empty()) return result;
    const QString archiveName = QString::fromStdString(archive.FileName());
    bool retry = false;
    while (result == kResultPasswordNeeded) {
        QString answer;
        const bool given = Ask(parent, archiveName, retry, answer);
        QByteArray bytes = answer.toUtf8();
        WipeString(answer);
        std::string password(bytes.constData(), size_t(bytes.size()));
        bytes.fill('\0');
        if (!given) {
            WipeString(password);
            // The result is still 0x800A, which tells the caller that the operation did not go
            // through.
            break;
        }
        if (!CarriedOnCommandLine(password)) {
            WipeString(password);
            ShowNotice({TNoticeKind::Warning,
                        QCoreApplication::translate(
                            "MemberPassword", "空のパスワードや、\" と改行を含むパスワードは使えません。"),
                        {}});
            // The result has not changed, so the loop asks again; retry keeps its value, as this
            // password was never tried.
            continue;
        }
        {
            // The block ends the object's life right after the run, so the options are restored
            // before the next question.
            TPasswordInOptions inOptions(*archive.Options(), passwordSwitch, password);
            // The option text now holds its own copy, so this one can go before the operation
            // starts.
            WipeString(password);
            result = operation();
        }
        retry = true;
    }
    return result;
}
