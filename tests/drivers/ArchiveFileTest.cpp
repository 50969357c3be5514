/*
 * Exercises the archive component end to end against a double of UNLHA32.DLL. A file name, a type
 * or, at opening, the file's content decides which driver the component holds; an operation then
 * builds a command line, registers callbacks where handlers or extra streams need them, runs the
 * command and cleans up. Tests therefore set the name first, then options and the double's script,
 * run an operation and look at CommandLine, the call log and what the handlers recorded. One test
 * runs two components on two threads to show that their callbacks stay apart.
 */
#include <arckit/core/ArchiveFile.h>
#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/drivers/LHA32.h>
#include <arckit/platform/DynamicLibrary.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "ArchiverDoubleControl.h"

using namespace arckit;

namespace {

class ArchiveFileTest : public ::testing::Test {
protected:
    // Gives the component's own options the values that keep the expected lines short. jso and jse
    // have to be set before an extraction, and IncludeExtraStreams is switched off because it
    // alone makes the component register a progress window, which adds "-n1" to the line. The
    // reference returned is to the live options, so later changes through it take effect.
    TArchiverOptions& Ready() {
        auto& o = *file->Options();
        o.jso = 1;
        o.jse = 1;
        o.IncludeExtraStreams = false;
        return o;
    }
    // Declared in this order so that the component goes before the DLL it holds.
    std::unique_ptr<ScopedArchiverDouble> dbl = std::make_unique<ScopedArchiverDouble>("lha", "UNLHA32.DLL");
    std::unique_ptr<TArchiveFile> file = std::make_unique<TArchiveFile>(nullptr);
};

}  // namespace

TEST_F(ArchiveFileTest, NewComponent) {
    EXPECT_EQ(file->ArchiverType(), TArchiverType::atAutoDetect);
    EXPECT_EQ(file->FileName(), UnsetString);
    EXPECT_EQ(file->Archiver(), nullptr);
    EXPECT_EQ(file->OutputSize(), 0);
    EXPECT_NE(file->Options(), nullptr);
}

TEST_F(ArchiveFileTest, FileNameChoosesTheDriverAtOnce) {
    // The extension is enough to pick the driver; the file is neither opened nor required to
    // exist.
    file->SetFileName("x.lzh");
    EXPECT_EQ(file->ArchiverType(), TArchiverType::atLha);
    EXPECT_NE(dynamic_cast<TLha32*>(file->Archiver()), nullptr);
    // An unknown extension keeps the driver and type.
    TArchiver* before = file->Archiver();
    file->SetFileName("x.unknown");
    EXPECT_EQ(file->Archiver(), before);
    EXPECT_EQ(file->ArchiverType(), TArchiverType::atLha);
    EXPECT_EQ(file->FileName(), "x.unknown");
    // The same type again builds a new driver.
    file->SetArchiverType(TArchiverType::atLha);
    EXPECT_NE(file->Archiver(), nullptr);
}

TEST_F(ArchiveFileTest, UnsupportedTypeIsRefusedAndNothingChanges) {
    file->SetFileName("a.lzh");
    try {
        // The extension is known but has no driver here. The refusal comes before anything is
        // stored, so name and type below are still those of a.lzh.
        file->SetFileName("x.gca");
        FAIL();
    } catch (const EArchiver& e) {
        EXPECT_EQ(e.Message, ArchiverMessages::ArchiverTypeNotFound);
    }
    EXPECT_EQ(file->FileName(), "a.lzh");
    EXPECT_EQ(file->ArchiverType(), TArchiverType::atLha);
    EXPECT_THROW(file->SetArchiverType(TArchiverType::atBel), EArchiver);
    // Unlike an unsupported type, atNone raises nothing and is ignored: the type stays atLha.
    file->SetArchiverType(TArchiverType::atNone);
    EXPECT_EQ(file->ArchiverType(), TArchiverType::atLha);
    // While a form is read the value is stored silently; in the designer nothing is built.
    file->SetState(csReading, true);
    file->SetArchiverType(TArchiverType::atGCA);
    EXPECT_EQ(file->ArchiverType(), TArchiverType::atGCA);
    file->SetState(csReading, false);
    TArchiveFile designed(nullptr);
    designed.SetState(csDesigning, true);
    designed.SetArchiverType(TArchiverType::atLha);
    EXPECT_EQ(designed.ArchiverType(), TArchiverType::atLha);
    EXPECT_EQ(designed.Archiver(), nullptr);
}

TEST_F(ArchiveFileTest, UnknownExtensionDecidesByContentAtOpen) {
    file->SetFileName("/data/archive.bin");
    EXPECT_EQ(file->ArchiverType(), TArchiverType::atAutoDetect);
    EXPECT_EQ(file->Archiver(), nullptr);
    // Opening is the moment when the content check runs: the double accepts the file, so the type
    // moves from atAutoDetect to atLha and a driver appears. The return value 0 means success; the
    // handle is read separately.
    EXPECT_EQ(file->OpenArchive(nullptr, 0), 0);
    EXPECT_EQ(file->ArchiverType(), TArchiverType::atLha);
    EXPECT_NE(file->ArchiveHandle(), nullptr);
    file->CloseArchive();
    EXPECT_EQ(file->ArchiveHandle(), nullptr);

    TArchiveFile other(nullptr);
    other.SetFileName("/data/other.bin");
    // With CheckArchive answering 0 the LHA check turns the file down, and no other driver claims
    // it.
    dbl->SetResult("CheckArchive", 0);
    try {
        other.OpenArchive(nullptr, 0);
        FAIL();
    } catch (const EArchiver& e) {
        EXPECT_EQ(e.Message, ArchiverMessages::ArchiverTypeUnknown);
    }
    // Extraction and listing need a driver just as opening does, so they raise too instead of
    // working on a null one.
    EXPECT_THROW(other.Extract(nullptr, nullptr, "/o", {}), EArchiver);
    // The temporary record lives until the end of the full expression, so the reference is valid
    // for the whole call.
    EXPECT_THROW(other.FindFirst("*.*", *std::make_unique<TArcMemberInfo>()), EArchiver);
}

TEST_F(ArchiveFileTest, OpenAnswersZeroOrOneAndListsMembers) {
    dbl->AddMember(ArchiverDouble::Member("a.txt"));
    dbl->AddMember(ArchiverDouble::Member("dir/b.txt"));
    file->SetFileName("/data/a.lzh");
    ASSERT_EQ(file->OpenArchive(nullptr, 0), 0);
    TArcMemberInfo info{};
    std::vector<std::string> names;
    // FindFirst and FindNext answer 0 for as long as they have filled info, so any other value
    // ends the loop.
    for (int r = file->FindFirst("*.*", info); r == 0; r = file->FindNext(info))
        names.push_back(info.Info.szFileName);
    file->CloseArchive();
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "dir/b.txt"}));
    // The component turns the DLL's handle into a status: a null handle becomes 1, a valid one 0.
    dbl->SetResult("OpenArchive", 0);
    EXPECT_EQ(file->OpenArchive(nullptr, 0), 1);
}

TEST_F(ArchiveFileTest, OutputBufferSizes) {
    file->SetFileName("/data/a.lzh");
    Ready();
    file->Extract(nullptr, nullptr, "/out", {"m"});
    // The output size is still 0, so the DLL is given length 0 and a null pointer instead of a
    // buffer.
    EXPECT_TRUE(dbl->Called("Command(x -+ -jse1 -jso1  \"/data/a.lzh\" \"/out/\" \"m\" ,0,null,"))
        << dbl->CallLog();
    file->SetOutputSize(8192);
    dbl->SetOutputText("1 file extracted");
    file->Extract(nullptr, nullptr, "/out", {"m"});
    EXPECT_TRUE(dbl->Called("Command(x -+ -jse1 -jso1  \"/data/a.lzh\" \"/out/\" \"m\" ,8192,buffer,"));
    // The first byte is zero when the DLL receives the buffer, so it already reads as an empty C
    // string if a command writes nothing.
    EXPECT_TRUE(dbl->Called("OutputFirstByte=0"));
    EXPECT_EQ(file->OutputText(), "1 file extracted");
    EXPECT_EQ(file->CommandLine(), "x -+ -jse1 -jso1  \"/data/a.lzh\" \"/out/\" \"m\" ");
}

TEST_F(ArchiveFileTest, NullOptionsUseTheComponentsOwn) {
    file->SetFileName("/data/a.lzh");
    // This set differs from the component's own by x = 0, which is visible as "-x0", so each line
    // shows which set was used.
    TArchiverOptions other;
    other.jso = 1;
    other.jse = 1;
    other.x = 0;
    other.IncludeExtraStreams = false;
    file->Extract(nullptr, &other, "/o", {});
    EXPECT_EQ(file->CommandLine(), "x -+ -x0 -jse1 -jso1  \"/data/a.lzh\" \"/o/\" ");
    // With null for the options the "-x0" is gone again: the set passed before was used for that
    // one call and not copied into the component.
    Ready();
    file->Extract(nullptr, nullptr, "/o", {});
    EXPECT_EQ(file->CommandLine(), "x -+ -jse1 -jso1  \"/data/a.lzh\" \"/o/\" ");
}

TEST_F(ArchiveFileTest, ProgressReachesTheHandlerAndAbortAnswersOne) {
    file->SetFileName("/data/a.lzh");
    Ready();
    // Three notices are scripted, but the handler aborts on the second, so b.txt must never be
    // reported.
    dbl->AddProgress(0, "", "");
    dbl->AddProgress(1, "a.txt", "/out/a.txt");
    dbl->AddProgress(1, "b.txt", "/out/b.txt");
    std::vector<std::string> seen;
    file->OnProgress = [&](TArchiveFile* sender, int32_t state, LPEXTRACTINGINFOEX info, bool& abort) {
        EXPECT_EQ(sender, file.get());
        seen.push_back(std::to_string(state) + ":" + info->exinfo.szSourceFileName + ">" +
                       info->exinfo.szDestFileName);
        if (std::string(info->exinfo.szSourceFileName) == "a.txt") abort = true;
    };
    file->Extract(nullptr, nullptr, "/out", {});
    EXPECT_EQ(seen, (std::vector<std::string>{"0:>", "1:a.txt>/out/a.txt"}));
    // Each number is the answer given to the DLL for one notice: 0 lets the command go on, 1 stops
    // it. The start notice gets 0 and a.txt gets 1.
    EXPECT_EQ(dbl->ProgressAnswers(), "0,1");
    // The window was registered for the command and unregistered after it.
    ASSERT_NE(file->ProgressWindow(), nullptr);
    EXPECT_TRUE(dbl->Called("SetOwnerWindowEx("));
    EXPECT_TRUE(dbl->Called("KillOwnerWindowEx("));
    EXPECT_FALSE(file->Archiver()->HasOwnerWindow());
    // With an owner window the LHA driver asks the DLL for no dialog of its own.
    EXPECT_NE(file->CommandLine().find(" -n1 "), std::string::npos);
}

TEST_F(ArchiveFileTest, HandlerExceptionStopsTheCommandAndIsRaisedAfterIt) {
    file->SetFileName("/data/a.lzh");
    Ready();
    dbl->AddProgress(1, "a.txt", "/out/a.txt");
    dbl->AddProgress(1, "b.txt", "/out/b.txt");
    file->OnProgress = [](TArchiveFile*, int32_t, LPEXTRACTINGINFOEX, bool&) {
        throw EArchiver("handler failed");
    };
    // The exception does not cross the DLL's callback. The notice is answered with 1 to stop the
    // command, and the exception is raised again once the command has returned, so b.txt is never
    // reported.
    EXPECT_THROW(file->Extract(nullptr, nullptr, "/out", {}), EArchiver);
    EXPECT_EQ(dbl->ProgressAnswers(), "1");
    // The window has to be unregistered on this path as well, or the DLL would keep a registration
    // that outlasts the operation.
    EXPECT_TRUE(dbl->Called("KillOwnerWindowEx("));
}

TEST_F(ArchiveFileTest, EnumerationCallsTheHandlerAndAbortStops) {
    dbl->AddMember(ArchiverDouble::Member("a.txt"));
    dbl->AddMember(ArchiverDouble::Member("b.txt"));
    dbl->AddMember(ArchiverDouble::Member("c.txt"));
    file->SetFileName("/data/a.lzh");
    Ready();
    std::vector<std::string> names;
    file->OnEnumMember = [&](TArchiveFile*, TEnumMemberInfo64& info, bool& abort) {
        names.push_back(info.szFileName);
        // True from the second name on, so the enumeration ends at b.txt and c.txt is not
        // delivered.
        abort = names.size() == 2;
    };
    file->Extract(nullptr, nullptr, "/out", {});
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(dbl->Called("SetEnumMembersProc64(1094)"));
    // Here 0 is the answer that stops, the opposite of the progress callback, where 1 stops.
    EXPECT_TRUE(dbl->Called("EnumMember(b.txt)=0"));
    EXPECT_TRUE(dbl->Called("ClearEnumMembersProc64"));
    // The current component is set only for the length of a command; afterwards the thread must
    // have none.
    EXPECT_EQ(CurrentArchiveFile(), nullptr);
}

namespace {

// Named events that one thread signals and another waits for. The wait gives up after a while so
// that a broken hand-over fails the test instead of hanging it.
class TEvents {
public:
    // The name is recorded under the lock before the wake-up, so a signal given before anyone
    // waits is not lost. All waiters are woken because they may be waiting for different names.
    void Signal(const std::string& name) {
        {
            std::lock_guard lock(mutex_);
            happened_.insert(name);
        }
        changed_.notify_all();
    }
    bool Wait(const std::string& name) {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping and after each wake-up, so an event that has
        // already happened returns at once. Names are never removed, so each one serves for a
        // single hand-over. The result is false after 20 seconds without the event.
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return happened_.count(name) != 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> happened_;
};

// One member as a handler saw it: the component called, the thread it was called on, whether that
// thread's current component was the one called, and the name.
struct TSeenMember {
    TArchiveFile* component;
    std::thread::id thread;
    bool currentIsSender;
    std::string name;
};

}  // namespace

// Two components extract on two threads at once; the first one's command is still enumerating
// when the second one installs its procedure and starts, and goes on while the second is in the
// middle of its own enumeration. Each component hears exactly its own members, on its own thread.
TEST_F(ArchiveFileTest, ComponentsOnTwoThreadsEachSeeTheirOwnMembers) {
    // Two members are needed: the first component pauses in first.txt while the second runs up to
    // last.txt and pauses there. The first then goes on to its own last.txt and finishes, which
    // releases the second.
    dbl->AddMember(ArchiverDouble::Member("first.txt"));
    dbl->AddMember(ArchiverDouble::Member("last.txt"));
    TArchiveFile other(nullptr);
    TArchiveFile* const components[] = {file.get(), &other};
    for (TArchiveFile* component : components) {
        component->SetFileName("/data/a.lzh");
        component->Options()->jso = 1;
        component->Options()->jse = 1;
        component->Options()->IncludeExtraStreams = false;
    }
    std::thread::id threadOfFile, threadOfOther;
    TEvents events;
    std::mutex seenMutex;
    std::vector<TSeenMember> seen;
    bool handedOver = true;
    // The hand-over goes by the thread, not by the component called, so that a member delivered to
    // the wrong component cannot stall it.
    const auto handler = [&](TArchiveFile* sender, TEnumMemberInfo64& info, bool&) {
        const std::string name = info.szFileName;
        const std::thread::id self = std::this_thread::get_id();
        {
            // Both threads append to this list. The lock is dropped before any waiting below; if
            // it were held, the other thread could not record its member and would never reach the
            // signal being waited for.
            std::lock_guard lock(seenMutex);
            seen.push_back({sender, self, CurrentArchiveFile() == sender, name});
        }
        bool ok = true;
        if (self == threadOfFile && name == "first.txt") {
            events.Signal("file enumerating");
            ok = events.Wait("other enumerating");
        } else if (self == threadOfOther && name == "last.txt") {
            events.Signal("other enumerating");
            ok = events.Wait("file done");
        }
        // A timeout is only noted here and tested after both threads have ended.
        if (!ok) {
            std::lock_guard lock(seenMutex);
            handedOver = false;
        }
    };
    file->OnEnumMember = handler;
    other.OnEnumMember = handler;

    int resultOfFile = -1, resultOfOther = -1;
    std::mutex startMutex;
    std::unique_lock startLock(startMutex);  // both threads know both ids before either runs
    std::thread first([&] {
        { std::lock_guard wait(startMutex); }
        resultOfFile = file->Extract(nullptr, nullptr, "/out", {});
        // Sent after Extract has returned, so the first command's clean-up has run while the
        // second component is still inside its handler.
        events.Signal("file done");
    });
    std::thread second([&] {
        { std::lock_guard wait(startMutex); }
        // If the first never starts enumerating, the second does not run and its result stays -1,
        // which fails the check below.
        if (events.Wait("file enumerating")) resultOfOther = other.Extract(nullptr, nullptr, "/out", {});
    });
    // The ids are written while the start lock is held and read by the handlers after it was
    // released, so the mutex orders these accesses.
    threadOfFile = first.get_id();
    threadOfOther = second.get_id();
    startLock.unlock();
    first.join();
    second.join();

    EXPECT_TRUE(handedOver);
    EXPECT_EQ(resultOfFile, 0);
    EXPECT_EQ(resultOfOther, 0);
    for (TArchiveFile* component : components) {
        const std::thread::id own = component == file.get() ? threadOfFile : threadOfOther;
        std::vector<std::string> names;
        for (const TSeenMember& m : seen) {
            // The list mixes both components, so it is filtered by the one called. The thread is
            // compared separately, which catches a member that came to the right component on the
            // wrong thread.
            if (m.component != component) continue;
            names.push_back(m.name);
            EXPECT_EQ(m.thread, own) << m.name << " reached the component on the other thread";
            EXPECT_TRUE(m.currentIsSender) << m.name;
        }
        EXPECT_EQ(names, (std::vector<std::string>{"first.txt", "last.txt"}))
            << (component == file.get() ? "file" : "other");
    }
    EXPECT_EQ(CurrentArchiveFile(), nullptr);
}

TEST_F(ArchiveFileTest, ExtraStreamsAloneRegisterTheWindow) {
    file->SetFileName("/data/a.lzh");
    Ready().IncludeExtraStreams = true;
    dbl->AddProgress(1, "doc.txt;#info", "/nonexistent-out/doc.txt;#info");
    file->Extract(nullptr, nullptr, "/nonexistent-out", {});
    EXPECT_TRUE(dbl->Called("SetOwnerWindowEx("));
    EXPECT_TRUE(dbl->Called("SetEnumMembersProc64(1094)"));
    // The notice names a stream and a folder that does not exist; the command is told to go on all
    // the same.
    EXPECT_EQ(dbl->ProgressAnswers(), "0");
    // Without streams and handlers nothing is registered.
    ArchiverDouble again("UNLHA32.DLL");
    Ready();
    file->Extract(nullptr, nullptr, "/out", {});
    EXPECT_FALSE(again.Called("SetOwnerWindowEx("));
    EXPECT_FALSE(again.Called("SetEnumMembersProc64"));
}

TEST_F(ArchiveFileTest, FrontEndOperationsTakeTheirResponseFileFlags) {
    // The process id keeps test runs that go on at the same time from sharing one file.
    const std::string resp = std::filesystem::temp_directory_path() / ("af_resp_" + std::to_string(getpid()));
    file->SetFileName("/data/a.lzh");
    auto& o = Ready();
    o.jse = -1;  // only extraction needs it
    o.ResFileName = resp;
    const std::string at = "\"@" + resp + "\"";
    // ResFileUsage is left as a new option set has it: Pack and Delete then write their names to
    // the file, while Update keeps them on the line.
    file->Pack(nullptr, nullptr, "/src", {"a.txt"});
    EXPECT_EQ(file->CommandLine(), "u -+ -jso1  \"/data/a.lzh\" \"/src/\" " + at + " ");
    file->Delete(nullptr, nullptr, {"a.txt"});
    EXPECT_EQ(file->CommandLine(), "d -+ -jso1  \"/data/a.lzh\" " + at + " ");
    file->Update(nullptr, nullptr, "/src", {"a.txt"});
    EXPECT_EQ(file->CommandLine(), "f -+ -jso1  \"/data/a.lzh\" \"/src/\" \"a.txt\" ");
    file->MakeSfx(nullptr, nullptr, "/sfx");
    EXPECT_EQ(file->CommandLine(), "s -+ -jso1  \"/data/a.lzh\" \"/sfx/\" ");
    dbl->SetMemoryData("hello");
    // Smaller than the five bytes of "hello", so three bytes are copied and written reports 3, not
    // the full size. No zero is appended, which is why the string below is built with a length.
    BYTE buffer[3];
    DWORD written = 0;
    EXPECT_EQ(file->ExtractMem(nullptr, nullptr, "a.txt", buffer, sizeof buffer, &written), 0);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "hel");
    EXPECT_EQ(file->CommandLine(), " -+ -jso1  \"/data/a.lzh\" \"a.txt\" ");
    // The two arguments reach the DLL as one mode value: 16 and 8 give 24.
    EXPECT_EQ(file->CheckArchive(16, 8), 1);
    EXPECT_TRUE(dbl->Called("CheckArchive(/data/a.lzh,24)"));
    std::filesystem::remove(resp);
}

// What the DLL finds in the response file of the command while the command runs.
TEST_F(ArchiveFileTest, ResponseFileOfTheCommandIsThereWhileItRunsOnly) {
    file->SetFileName("/data/a.lzh");
    Ready();
    // One notice is enough to let the handler look at the file in the middle of the command.
    dbl->AddProgress(1, "@list", "/out/@list");
    std::string resp, contents;
    std::filesystem::perms mode{};
    file->OnProgress = [&](TArchiveFile* sender, int32_t, LPEXTRACTINGINFOEX, bool&) {
        const std::string& line = sender->CommandLine();
        const size_t at = line.find("\"@");
        ASSERT_NE(at, std::string::npos) << line;
        // Skips the quote and the at sign, then takes everything up to the closing quote. For
        // "@/t/r" with its quotes, at is 0 and the closing quote is at 6, so 6 - 0 - 2 = 4
        // characters remain: /t/r.
        resp = line.substr(at + 2, line.find('"', at + 2) - at - 2);
        mode = std::filesystem::status(resp).permissions();
        std::ifstream in(resp, std::ios::binary);
        contents.assign(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(file->Pack(nullptr, nullptr, "/src", {"@list", "-jx*", "b c.txt"}), 0);
    EXPECT_EQ(file->CommandLine(), "u -+ -n1 -jse1 -jso1  \"/data/a.lzh\" \"/src/\" \"@" + resp + "\" ");
    // These names would look like a response file or a switch on the command line. In the file
    // each stands quoted on its own line, ended by CR LF.
    EXPECT_EQ(contents, "\"@list\"\r\n\"-jx*\"\r\n\"b c.txt\"\r\n");
    // The list can be read and written by its owner only.
    EXPECT_EQ(mode, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(std::filesystem::exists(resp));

    // A handler that raises ends the operation with its exception: the file goes all the same.
    file->OnProgress = [&](TArchiveFile* sender, int32_t, LPEXTRACTINGINFOEX, bool&) {
        resp = sender->CommandLine().substr(sender->CommandLine().find("\"@") + 2);
        resp.resize(resp.find('"'));
        throw EArchiver("handler failed");
    };
    EXPECT_THROW(file->Delete(nullptr, nullptr, {"-d"}), EArchiver);
    // An empty path would make the next check pass without proving anything; a filled one shows
    // that the handler ran.
    EXPECT_FALSE(resp.empty());
    EXPECT_FALSE(std::filesystem::exists(resp));
}

TEST_F(ArchiveFileTest, FormTextWritesTheTypeAlwaysAndReadsItBack) {
    file->SetFileName("/data/a.lzh");
    file->SetOutputSize(4096);
    // Zero is a set value, distinct from an unset switch, so it has to be written and read back.
    file->Options()->x = 0;
    const std::string text = file->SaveToFormText();
    EXPECT_NE(text.find("  FileName = '/data/a.lzh'\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  OutputSize = 4096\n"), std::string::npos);
    EXPECT_NE(text.find("  Options.x = 0\n"), std::string::npos);
    EXPECT_NE(text.find("  ArchiverType = atLha\n"), std::string::npos);
    TArchiveFile copy(nullptr);
    copy.LoadFromFormText(text);
    EXPECT_EQ(copy.FileName(), "/data/a.lzh");
    EXPECT_EQ(copy.OutputSize(), 4096);
    EXPECT_EQ(copy.Options()->x, 0);
    EXPECT_EQ(copy.ArchiverType(), TArchiverType::atLha);
    // The reading state must end with the loading, or later type changes would go on being stored
    // without a driver.
    EXPECT_FALSE(copy.HasState(csReading));
    // An unsupported type stored in a form is taken while reading.
    TArchiveFile gca(nullptr);
    gca.LoadFromFormText("object A: TArchiveFile\n  ArchiverType = atGCA\nend\n");
    EXPECT_EQ(gca.ArchiverType(), TArchiverType::atGCA);
}

TEST_F(ArchiveFileTest, OwnerFreesTheComponent) {
    auto* owner = new TComponent(nullptr);
    // The owner deletes this object, so it must not be held by a smart pointer or deleted here.
    auto* child = new TArchiveFile(owner);
    child->SetFileName("a.lzh");
    EXPECT_EQ(owner->ComponentCount(), 1);
    delete owner;  // frees the component, its driver and options
}
