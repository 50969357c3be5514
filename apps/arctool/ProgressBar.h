// The progress line arctool draws on a terminal during long work: the share done, bytes done and
// the total, and the rate, redrawn in place with \r at most ten times a second and erased at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace arckit::arctool {

// Bytes done over a whole run, from the DLL's progress messages. They carry the member's size and
// the bytes written so far, each cut to 32 bits: a counter that goes back within one member has
// passed a multiple of 4 GiB. A member counts what is written of it, and its whole size once the
// next one begins.
class TransferCount {
public:
    // One message about the member: its size and what is written of it (0 before its data).
    void Member(const std::string& name, uint32_t size32, uint32_t written32);
    [[nodiscard]] uint64_t Done() const { return finished_ + CurrentBytes(); }

private:
    [[nodiscard]] uint64_t CurrentBytes() const;

    std::string name_;
    bool started_ = false;
    uint64_t finished_ = 0;
    uint64_t size_ = 0;
    uint64_t writtenHigh_ = 0;
    uint32_t writtenLow_ = 0;
};

// "12.3 MiB", "512 B": sizes as 7-Zip and the desktop show them.
std::string HumanBytes(uint64_t bytes);

class ProgressBar {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // width: the terminal's columns (the line is kept shorter, so that it never wraps).
    ProgressBar(std::ostream& err, unsigned width, Clock clock = std::chrono::steady_clock::now);
    ~ProgressBar() { Clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // The bytes the work will take, when known (0: unknown, no share is shown).
    void SetTotal(uint64_t total) { total_ = total; }
    // Draws the line for done bytes, unless it was drawn less than 100 ms ago.
    void Update(uint64_t done);
    // Erases the line, if one is shown (before other text goes to the terminal, and at the end).
    void Clear();
    // The line as drawn for these bytes after this many seconds.
    [[nodiscard]] std::string Line(uint64_t done, double seconds) const;

private:
    std::ostream& err_;
    unsigned width_;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
    uint64_t total_ = 0;
    bool drawn_ = false;
    bool shown_ = false;
};

// The columns of the terminal on the descriptor, 80 when it says none.
unsigned TerminalWidth(int fd);

}  // namespace arckit::arctool
