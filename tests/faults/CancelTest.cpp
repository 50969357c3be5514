// Cancel at every progress message: the owner window answers "stop", or the enumeration procedure
// returns 0, at the k-th message of a change or an extraction, for every k the command sends. The
// result is the cancel code; a cancelled change leaves the archive byte-identical and nothing
// beside it; a cancelled extraction leaves only whole members.
#include <arckit/abi/ResultCodes.h>
#include <arckit/platform/WindowMessages.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FaultKit.h"
#include "ScratchFiles.h"

using namespace arckit;

namespace {

using faultkit::TResult;
using faultkit::TWriter;
using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

constexpr int kCancelled = kErrUserCancel;

enum class TAsker { OwnerWindow, EnumerationProcedure };

// Answers "stop" at the k-th question of one DLL's next commands (k = 0: never) and counts the
// questions; the stored name of the member asked about last is kept.
class TStopAt {
public:
    // The enumeration procedure is a lambda without captures, so it can reach this object only
    // through current_. That is why current_ and k_ are set before either asker is registered, and
    // why only one TStopAt may be alive at a time.
    TStopAt(TArchiverDll& dll, TAsker asker, int k) : dll_(dll) {
        current_ = this;
        k_ = k;
        if (asker == TAsker::OwnerWindow) {
            window_ = AllocateHWnd([this](UINT message, WPARAM state, LPARAM info) -> LRESULT {
                // Other messages and other states get 0 and are not counted, so info is read as an
                // extraction record only for the two states that ask.
                if (message != message_ || (state != ARCEXTRACT_BEGIN && state != ARCEXTRACT_INPROCESS))
                    return 0;
                const auto* record = reinterpret_cast<const EXTRACTINGINFOEX*>(info);
                // The two askers use opposite signs: here 1 means stop, while the enumeration
                // procedure stops with 0. Ask returns true for stop in both cases. The opening
                // message is counted under an empty name, so a stop there names no member.
                return Ask(state == ARCEXTRACT_BEGIN ? "" : record->exinfo.szSourceFileName) ? 1 : 0;
            });
            dll_.SetOwnerWindowEx(window_, nullptr);
        } else {
            dll_.SetEnumMembersProc64(
                [](void* info) -> int32_t {
                    return current_->Ask(static_cast<const TEnumMemberInfo64*>(info)->szFileName) ? 0 : 1;
                },
                sizeof(TEnumMemberInfo64));
        }
    }
    // window_ is set only for the owner window and so tells which registration to undo. The DLL is
    // detached before the window goes away, because it is shared by the whole process and later
    // commands would otherwise still refer to a dead window.
    ~TStopAt() {
        if (window_) {
            dll_.KillOwnerWindowEx(window_);
            DeallocateHWnd(window_);
        } else {
            dll_.ClearEnumMembersProc64();
        }
        current_ = nullptr;
    }
    TStopAt(const TStopAt&) = delete;
    TStopAt& operator=(const TStopAt&) = delete;

    [[nodiscard]] int Questions() const { return asked_; }
    [[nodiscard]] const std::string& StoppedAt() const { return stoppedAt_; }

private:
    // The count goes up before the comparison, so questions are numbered from 1 and k = 0 never
    // matches. With k = 2 the calls return false, true, false: stop is answered once, and any
    // later question is told to go on.
    bool Ask(const char* name) {
        ++asked_;
        if (asked_ != k_) return false;
        stoppedAt_ = name;
        return true;
    }

    static inline TStopAt* current_ = nullptr;
    TArchiverDll& dll_;
    // Registering the same string again yields the same message number, which lets the handler
    // recognise the DLL's messages without a shared constant.
    const UINT message_ = RegisterWindowMessage("wm_arcextract");
    HWND window_ = nullptr;
    int k_ = 0;
    int asked_ = 0;
    // Stays empty when nothing was stopped, and also when the stop fell on the opening message.
    std::string stoppedAt_;
};

const struct {
    const char* what;
    TAsker asker;
} kAskers[] = {{"the owner window", TAsker::OwnerWindow},
               {"the enumeration procedure", TAsker::EnumerationProcedure}};

// Large enough for progress messages inside it (about one per MiB).
constexpr size_t kLarge = (5 << 20) / 2;

class CancelTest : public ::testing::TestWithParam<TWriter> {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "base");
        WriteFile(dir_ / "base/a.txt", "the first member\n");
        // Fixed-seed noise of 2.5 MiB hardly compresses, and its bytes are the same in every run,
        // so the number of questions found by the counting run can be reused for the stopped runs.
        WriteFile(dir_ / "base/large.bin", faultkit::Noise(kLarge, 5));
        WriteFile(dir_ / "base/z.txt", "the last member\n");
        archive_ = dir_ / (std::string("a") + GetParam().extension);
    }
    TResult Change(const char* pattern, const std::string& names) {
        return faultkit::RunLine(
            GetParam().dll, GetParam().prefix,
            faultkit::Fill(pattern, {{'A', archive_}, {'B', dir_ / "base"}, {'N', names}}));
    }
    // ASSERT_EQ returns from the enclosing function without a value, so this helper has to be
    // void.
    void MakeArchive(const std::string& names) {
        const TResult made = Change(GetParam().addLine, names);
        ASSERT_EQ(made.code, 0) << made.text;
    }
    // The asker must be registered through the prefix that its entries are spelled with. For Zip
    // this gives ZIP32J.DLL with "UnZip", while Change sends its command through "Zip"; the other
    // writers use one prefix for both.
    TArchiverDll& Writer() {
        const char* entries = GetParam().entriesPrefix;
        return faultkit::Dll(GetParam().dll, entries ? entries : GetParam().prefix);
    }
    TArchiverDll& Reader() { return faultkit::Dll(GetParam().readerDll, GetParam().readerPrefix); }

    // Runs the change once to count its questions, then once stopped at each of them.
    void CancelEveryChange(const char* pattern, const std::string& names) {
        const std::string before = ReadFile(archive_);
        const auto beside = dir_.List();
        for (const auto& asker : kAskers) {
            SCOPED_TRACE(asker.what);
            int questions = 0;
            {
                // The counting run goes through to the end and really changes the archive, so it
                // has to be undone before the stopped runs begin.
                TStopAt never(Writer(), asker.asker, 0);
                ASSERT_EQ(Change(pattern, names).code, 0);
                questions = never.Questions();
            }
            WriteFile(archive_, before);
            // With no questions the loop below would run zero times and the test would pass
            // without having cancelled anything.
            ASSERT_GT(questions, 0) << "the change asked nothing";
            for (int k = 1; k <= questions; ++k) {
                SCOPED_TRACE("stopped at question " + std::to_string(k) + " of " + std::to_string(questions));
                TResult r;
                {
                    TStopAt stop(Writer(), asker.asker, k);
                    r = Change(pattern, names);
                }
                EXPECT_EQ(r.code, kCancelled) << r.text;
                EXPECT_EQ(ReadFile(archive_), before) << "the cancelled change changed the archive";
                EXPECT_EQ(dir_.List(), beside) << "the cancelled change left a file beside the archive";
                // Restored even after a failed check, so that every k starts from the same archive
                // and one failure does not spread to the next. It also hands the caller back the
                // archive it started with.
                WriteFile(archive_, before);
            }
        }
    }

    TTempDir dir_{"arckit-cancel"};
    std::string archive_;
};

TEST_P(CancelTest, AChangeCancelledAtAnyMessageLeavesTheArchiveAsItWas) {
    MakeArchive("\"a.txt\"");
    {
        SCOPED_TRACE("adding");
        CancelEveryChange(GetParam().addLine, "\"large.bin\" \"z.txt\"");
    }
    // Tar and Cab have no delete line and end after the adding part. For the others the archive
    // again holds only a.txt here, so two more members are added; deleting the first and the last
    // then leaves large.bin as the one member to keep.
    if (GetParam().deleteLine) {
        SCOPED_TRACE("deleting");
        MakeArchive("\"large.bin\" \"z.txt\"");
        CancelEveryChange(GetParam().deleteLine, "\"a.txt\" \"z.txt\"");
    }
}

TEST_P(CancelTest, AnExtractionCancelledAtAnyMessageLeavesOnlyWholeMembers) {
    MakeArchive("\"a.txt\" \"large.bin\" \"z.txt\"");
    const std::string out = dir_ / "out";
    const std::string line = faultkit::Fill(GetParam().extractLine, {{'A', archive_}, {'O', out}});
    for (const auto& asker : kAskers) {
        SCOPED_TRACE(asker.what);
        int questions = 0;
        {
            // The folder is made anew for each run and removed afterwards. Members left from an
            // earlier k would otherwise be taken for output of this one.
            std::filesystem::create_directory(out);
            TStopAt never(Reader(), asker.asker, 0);
            ASSERT_EQ(faultkit::RunLine(GetParam().readerDll, GetParam().readerPrefix, line).code, 0);
            questions = never.Questions();
            std::filesystem::remove_all(out);
        }
        for (int k = 1; k <= questions; ++k) {
            SCOPED_TRACE("stopped at question " + std::to_string(k) + " of " + std::to_string(questions));
            std::filesystem::create_directory(out);
            TResult r;
            std::string stoppedAt;
            {
                TStopAt stop(Reader(), asker.asker, k);
                r = faultkit::RunLine(GetParam().readerDll, GetParam().readerPrefix, line);
                // Copied while the asker is still alive, since its name goes with it at the end of
                // this block.
                stoppedAt = stop.StoppedAt();
            }
            EXPECT_EQ(r.code, kCancelled) << r.text;
            const auto extracted = faultkit::Tree(out);
            // An empty name means the stop came at the opening message, when no member was yet in
            // question.
            if (!stoppedAt.empty()) {
                EXPECT_EQ(extracted.count(stoppedAt), 0u) << "the member stopped at was left";
            }
            // Paths are relative to the destination, as the stored names are to the base folder,
            // so each extracted file is compared with its source under the same name. How many
            // members arrived is not checked, as that depends on k.
            for (const auto& [name, content] : extracted) {
                ASSERT_TRUE(std::filesystem::exists(dir_ / ("base/" + name))) << "a stray file: " << name;
                EXPECT_EQ(content, ReadFile(dir_ / ("base/" + name))) << "a partial member: " << name;
            }
            std::filesystem::remove_all(out);
        }
    }
}

// The label becomes the end of the test's name, where GoogleTest accepts only letters, digits and
// underscores; hence "SevenZip" and not the extension.
INSTANTIATE_TEST_SUITE_P(Writers, CancelTest, ::testing::ValuesIn(faultkit::Writers()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
