/*
 * Joins two pull interfaces, so that a stage can feed a coder that reads a TDataSource and the
 * coder's output can be a stage again. On the way into a data source an exception becomes -1 with
 * its text kept; on the way back -1 is thrown as TDataDamage with that text, so the text survives
 * the round trip but the exception's type does not. Each adapter owns what it wraps.
 */
#include "SevenZipStage.h"

#include <algorithm>

namespace arc::sevenzip {

namespace {

class TStageSource final : public TDataSource {
public:
    explicit TStageSource(TStagePtr stage) : stage_(std::move(stage)) {}
    int64_t Read(void* buffer, size_t size) override {
        // A stage that has thrown is not read again: later calls give -1 and the first text stays.
        if (!error_.empty()) return -1;
        try {
            return int64_t(stage_->Read(static_cast<uint8_t*>(buffer), size));
        } catch (const std::exception& e) {
            error_ = e.what();
            return -1;
        }
    }
    std::string ErrorText() const override { return error_; }

private:
    TStagePtr stage_;
    std::string error_;
};

class TSourceStage final : public TStage {
public:
    TSourceStage(std::unique_ptr<TDataSource> source, uint64_t size, bool mustEnd)
        : source_(std::move(source)), left_(size), mustEnd_(mustEnd) {}
    size_t Read(uint8_t* buffer, size_t size) override {
        // With 30 bytes left, a request for 100 asks the source for 30, so bytes past the size are
        // not taken here.
        size = size_t(std::min<uint64_t>(size, left_));
        if (size == 0) return 0;
        const int64_t n = source_->Read(buffer, size);
        if (n < 0) throw TDataDamage(Why());
        if (n == 0) throw TDataDamage("the coder's data ends before its size");
        left_ -= uint64_t(n);
        // Checked with the last bytes, so that the member they end is not reported whole first.
        if (left_ == 0 && mustEnd_) CheckEnd();
        return size_t(n);
    }

private:
    // A stream that decodes past its size is damaged, and so is one whose end does not check.
    void CheckEnd() {
        uint8_t probe = 0;
        const int64_t n = source_->Read(&probe, 1);
        if (n < 0) throw TDataDamage(Why());
        if (n > 0) throw TDataDamage("the coder's data goes on past its size");
    }
    std::string Why() const {
        const std::string text = source_->ErrorText();
        return text.empty() ? "the compressed data is damaged" : text;
    }

    std::unique_ptr<TDataSource> source_;
    uint64_t left_;
    bool mustEnd_;
};

}  // namespace

// A stage may give fewer bytes than asked, hence the loop. After a throw the bytes already read
// are in buffer and gone from the stage.
void ReadExactly(TStage& stage, uint8_t* buffer, size_t size) {
    while (size > 0) {
        const size_t n = stage.Read(buffer, size);
        if (n == 0) throw TDataDamage("the data ends early");
        buffer += n;
        size -= n;
    }
}

std::unique_ptr<TDataSource> SourceOfStage(TStagePtr stage) {
    return std::make_unique<TStageSource>(std::move(stage));
}

TStagePtr StageOfSource(std::unique_ptr<TDataSource> source, uint64_t size, bool mustEnd) {
    return std::make_unique<TSourceStage>(std::move(source), size, mustEnd);
}

}  // namespace arc::sevenzip
