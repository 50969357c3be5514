/*
 * Turns the 32-bit counters of progress messages into a 64-bit count and draws a byte count as one
 * terminal line rewritten in place. The two classes share no state: ProgressBar takes plain
 * numbers, whoever counted them. Update limits how often it draws, has Line build the text and
 * writes it over the last one; Clear takes it away again.
 */
#include "ProgressBar.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace arckit::arctool {

namespace {

constexpr uint64_t k4GiB = uint64_t(1) << 32;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr unsigned kBarCells = 20;
constexpr const char* kEraseLine = "\r\x1b[K";

}  // namespace

void TransferCount::Member(const std::string& name, uint32_t size32, uint32_t written32) {
    if (!started_ || name != name_) {
        // The member before is complete: what was written of it, or its size for a test that
        // writes nothing.
        if (started_) finished_ += std::max(size_, CurrentBytes());
        name_ = name;
        started_ = true;
        // The size may be cut too: a 5 GiB member arrives as 1 GiB, and the larger value taken
        // above then keeps the 5 GiB counted.
        size_ = size32;
        writtenHigh_ = 0;
        writtenLow_ = written32;
        return;
    }
    // Going from 4294967000 down to 704 means one wrap, so 4 GiB are added. Only one wrap can be
    // seen between two messages.
    if (written32 < writtenLow_) writtenHigh_ += k4GiB;
    writtenLow_ = written32;
}

uint64_t TransferCount::CurrentBytes() const { return writtenHigh_ + writtenLow_; }

std::string HumanBytes(uint64_t bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
        return text;
    }
    double value = double(bytes) / 1024;
    size_t unit = 0;
    // 1572864 bytes start as 1536 KiB and become 1.5 MiB after one division.
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

ProgressBar::ProgressBar(std::ostream& err, unsigned width, Clock clock)
    : err_(err), width_(width), clock_(std::move(clock)), start_(clock_()) {}

std::string ProgressBar::Line(uint64_t done, double seconds) const {
    std::string line;
    if (total_ != 0) {
        // Capped at the total so that cells stays within kBarCells; the unsigned subtraction below
        // would wrap otherwise. 50 of 200 gives 25% and 5 cells.
        const uint64_t shown = std::min(done, total_);
        const auto percent = unsigned(double(shown) * 100 / double(total_));
        const auto cells = unsigned(double(shown) * kBarCells / double(total_));
        char head[16];
        std::snprintf(head, sizeof head, "%3u%% [", percent);
        line = head + std::string(cells, '#') + std::string(kBarCells - cells, '-') + "] " +
               HumanBytes(done) + " / " + HumanBytes(std::max(done, total_));
    } else {
        line = HumanBytes(done);
    }
    line += "  " + HumanBytes(seconds > 0 ? uint64_t(double(done) / seconds) : 0) + "/s";
    // One column short of the width: a line that fills it wraps on some terminals.
    if (width_ > 1 && line.size() >= width_) line.resize(width_ - 1);
    return line;
}

void ProgressBar::Update(uint64_t done) {
    const auto now = clock_();
    // drawn_ lets the first call through, and stays set after Clear, so the interval still holds
    // then.
    if (drawn_ && now - lastDraw_ < kRedrawInterval) return;
    drawn_ = true;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    err_ << kEraseLine << Line(done, seconds) << std::flush;
    shown_ = true;
}

void ProgressBar::Clear() {
    if (!shown_) return;
    err_ << kEraseLine << std::flush;
    shown_ = false;
}

unsigned TerminalWidth(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace arckit::arctool
