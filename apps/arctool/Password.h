// The password for encrypted members: asked on the terminal without echo, or read from a file or
// standard input for scripts. It is held in one buffer that is wiped when it goes, and reaches the
// DLL only inside the command line string in this process's memory.
#pragma once

#include <string>

namespace arckit::arctool {

class Secret {
public:
    Secret() = default;
    ~Secret() { Wipe(); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    [[nodiscard]] const std::string& Text() const { return text_; }
    void Append(char c);
    void Wipe();

private:
    std::string text_;
};

// Asks on /dev/tty with echo off. Raises runtime_error when there is no terminal.
void AskPasswordOnTerminal(Secret& secret);
// The first line of what the descriptor gives, read a byte at a time so that nothing after it is
// taken. Raises runtime_error when nothing can be read.
void ReadPasswordLine(int fd, Secret& secret);
// Wipes the string's bytes where they are, then empties it.
void WipeString(std::string& text);

}  // namespace arckit::arctool
