/*
 * Reads a password into a Secret, whose buffer is wiped when it is outgrown or destroyed.
 * AskPasswordOnTerminal opens the terminal and turns echo off just while ReadPasswordLine runs;
 * ReadPasswordLine itself works on any readable descriptor. It appends to the Secret without
 * emptying it, so the caller passes an empty one.
 */
#include "Password.h"

#include <arckit/platform/FileHandle.h>
#include <fcntl.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace arckit::arctool {

namespace {

// Echo off while the password is typed, back on on every path.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // active_ stays false when fd is no terminal or the change fails, and the destructor then
        // restores nothing. TCSAFLUSH also discards input typed but not yet read.
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

void WriteText(int fd, const char* text) {
    const size_t size = strlen(text);
    if (::write(fd, text, size) < 0) {
    }  // a prompt that cannot be shown still reads the answer
}

}  // namespace

void Secret::Append(char c) {
    // A reallocation would leave a copy behind: grow by wiping the old buffer ourselves.
    if (text_.size() == text_.capacity()) {
        std::string bigger;
        // Leaves room for assign and the push_back that follows, so neither reallocates; the 32
        // lets even a capacity of 0 grow.
        bigger.reserve(text_.capacity() * 2 + 32);
        bigger.assign(text_);
        Wipe();
        text_.swap(bigger);
    }
    text_.push_back(c);
}

void Secret::Wipe() { WipeString(text_); }

void WipeString(std::string& text) {
    if (!text.empty()) explicit_bzero(text.data(), text.size());
    text.clear();
}

void ReadPasswordLine(int fd, Secret& secret) {
    // Tells an empty line from no input: a lone line break gives an empty password, while end of
    // input before the first byte raises.
    bool any = false;
    for (char c;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(std::string("cannot read the password: ") + strerror(errno));
        if (n == 0) break;
        any = true;
        if (c == '\n') break;
        // Carriage returns are dropped, so a file with CRLF line ends gives the same password.
        if (c != '\r') secret.Append(c);
    }
    if (!any) throw std::runtime_error("no password was given");
}

void AskPasswordOnTerminal(Secret& secret) {
    const TFileHandle tty(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!tty.Valid()) throw std::runtime_error("no terminal to ask the password on: use --password-file");
    WriteText(tty.Get(), "Password: ");
    {
        const EchoOff quiet(tty.Get());
        ReadPasswordLine(tty.Get(), secret);
    }
    // The Enter key was not echoed, so the cursor is still on the prompt's line.
    WriteText(tty.Get(), "\n");
}

}  // namespace arckit::arctool
