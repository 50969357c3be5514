// Adding, updating, freshening and deleting: the engine decides what the new archive holds, the
// format's writer makes it. A change holds the archive's lock from reading its members until the
// new archive is in place, so that two changes at once cannot lose one another's members.
#include <arckit/platform/CodePage.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string_view>

#include "ArchiveLock.h"
#include "ArchiveReader.h"
#include "ArchiveWriter.h"
#include "FileCollector.h"
#include "MemberWalk.h"
#include "Operations.h"
#include "Selection.h"
#include "SplitPieces.h"

namespace arc {

namespace {

// How long a change waits for another one of the same archive before it gives up with 0x801F.
constexpr std::chrono::seconds kLockPatience{30};

// Archives name a folder "docs/" while collected files have no slash, so both are compared in this
// form. A lone "/" is kept, so the result is empty only for an empty name.
std::string WithoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The members of an existing archive by stored name (a folder's "/" dropped); false when it does not read.
bool ReadMembers(const TCommand& command, const TFormat& format, std::map<std::string, TMember>& members,
                 TRunContext& context) {
    TOpenFailure failure;
    // With the password, an archive whose header is encrypted lists too, and may be changed.
    TOpenRequest request;
    if (command.password.Given()) request.passphrase = command.password.CStr();
    auto reader = TArchiveReader::Open(command.archive, format, request, failure);
    if (!reader) {
        context.Fail(failure.code, failure.text + ": " + command.archive);
        return false;
    }
    // Changing a damaged archive would lose what cannot be read: refuse.
    TMemberWalk walk(*reader, TDamageRule::RefuseArchive);
    bool damaged = false;
    const auto keep = [&members](const TMember& member) {
        members[WithoutTrailingSlash(member.name)] = member;
        return TVisit::Continue;
    };
    WalkMembers(walk, keep, [&](const std::string& damage) {
        context.Fail(kErrHeaderBroken, "damaged archive, not changed: " + damage);
        damaged = true;
        return TVisit::Stop;
    });
    return !damaged;
}

// Why a file cannot go in under its name, "" when it can. Stored names are UTF-8 in every format we
// write but tar (7z and cabinets cannot hold other bytes at all, the others would read back other
// characters), and a backslash where it separates folders would come back as a folder.
std::string NameRefusal(const TFileToAdd& file, const TArchiveWriter& writer) {
    const bool bytesKept = writer.StoresNameBytes();
    if (!bytesKept && !IsValidUtf8(file.storedName))
        return "the name is not UTF-8, and would not read back as it is";
    if (!bytesKept && file.isLink && !IsValidUtf8(file.linkTarget))
        return "the symlink's target is not UTF-8, and would not read back as it is";
    if (writer.BackslashSeparatesFolders() && file.storedName.find('\\') != std::string::npos)
        return "a backslash separates folders in this format, and would not read back as part of the name";
    return writer.NameRefusal(file);
}

TWriteSettings SettingsOf(const TCommand& command) {
    TWriteSettings settings;
    settings.compress = !command.storeOnly;
    settings.headerLevel = command.headerLevel;
    settings.compressionLevel = command.compressionLevel;
    settings.compression = command.compression;
    if (command.password.Given()) settings.password = &command.password;
    settings.encryption = command.encryption;
    settings.volumeSize = command.volumeSize;
    settings.formatOptions = command.formatOptions;
    return settings;
}

// A password for a format or method that the writer cannot encrypt with is refused before anything
// is written: the files would otherwise go in readable by anyone.
bool MayEncrypt(const TCommand& command, const TFormat& format, TRunContext& context) {
    if (!command.password.Given() || format.Writer()->Encrypts(command.encryption)) return true;
    context.Fail(
        kErrCommandName,
        (command.encryption.empty() ? std::string("encryption") : command.encryption + " encryption") +
            " cannot be written in " + format.Name() + " archives: " + command.archive);
    return false;
}

// A header level asked for that the format cannot write is refused before anything is written.
bool MayWriteHeaderLevel(const TCommand& command, const TFormat& format, TRunContext& context) {
    // A negative level means that none was asked for. The writer is used without a test, so the
    // caller must have checked that the format has one.
    if (command.headerLevel < 0 || format.Writer()->WritesHeaderLevel(command.headerLevel)) return true;
    context.Fail(kErrCommandName, "header level " + std::to_string(command.headerLevel) +
                                      " cannot be written in " + format.Name() +
                                      " archives: " + command.archive);
    return false;
}

TWriteEvents Events(const std::string& archive, TRunContext& context) {
    TWriteEvents events;
    // No one to tell: a member record per file would be made for nothing.
    if (!context.FollowsMembers()) return events;
    events.beginFile = [&context, archive](const TFileToAdd& file) {
        TMember m;
        m.name = file.isFolder ? file.storedName + "/" : file.storedName;
        m.kind = file.isFolder ? TMemberKind::Folder : file.isLink ? TMemberKind::Symlink : TMemberKind::File;
        m.size = file.size;
        m.writeTime = {file.writeTime, 0, true};
        m.linkTarget = file.linkTarget;
        return context.Member(m, archive);
    };
    events.fileData = [&context, archive](const TFileToAdd& file, uint64_t done) {
        TMember m;
        m.name = file.storedName;
        m.size = file.size;
        return context.Bytes(m, archive, done);
    };
    return events;
}

// Cancelling is tested first, so a cancelled write is not also reported as a failure, whatever its
// code. Success says nothing here; the callers write their own lines for it.
void Finish(const TWriteResult& result, TRunContext& context) {
    if (result.cancelled) {
        context.Cancelled();
        context.Output().Line("the archive was left as it was");
    } else if (result.code != kOk) {
        context.Fail(result.code, result.text);
    }
}

// Reports the reason itself when it returns false, so callers just return. A busy archive has its
// own code, while a lock that failed goes on below to find out which file or folder was the cause.
bool LockArchive(const std::string& archive, TArchiveLock& lock, TRunContext& context) {
    switch (lock.Acquire(archive, kLockPatience)) {
        case TArchiveLock::TOutcome::Locked:
            return true;
        case TArchiveLock::TOutcome::Busy:
            context.Fail(kErrAlreadyRunning, "another process is changing the archive: " + archive);
            return false;
        case TArchiveLock::TOutcome::Failed:
            break;
    }
    // The archive that cannot be opened, or the folder a new one would go to.
    struct stat st {};
    // With the archive present, the archive itself could not be opened; without it, the place for
    // a new one could not be used. The reason comes from lock.Error() because this stat may change
    // errno.
    const bool archiveThere = ::stat(archive.c_str(), &st) == 0;
    context.Fail(archiveThere ? kErrArcFileOpen : kErrCannotWrite,
                 std::string("cannot lock the archive (") + std::strerror(lock.Error()) + "): " + archive);
    return false;
}

// The write bits are the archive's read-only mark, for root too: a file without any was made
// read-only on purpose, and replacing it by a rename would need no write permission at all.
bool MayChange(const std::string& archive, const struct stat& st, TRunContext& context) {
    if (!S_ISREG(st.st_mode)) return true;  // reading it fails and says why
    // 0222 is the write bit of owner, group and others together. Mode 0444 leaves 0 and is
    // refused; 0644 leaves 0200 and goes on to the next test.
    if ((st.st_mode & 0222) == 0) {
        context.Fail(kErrCannotWrite, "the archive is read-only, not changed: " + archive);
        return false;
    }
    // AT_EACCESS asks for the effective user, the one that real file operations use, where plain
    // access would ask for the real user. The call also fails on a file system mounted read-only.
    if (::faccessat(AT_FDCWD, archive.c_str(), W_OK, AT_EACCESS) != 0) {
        context.Fail(kErrCannotWrite, std::string("the archive may not be written (") + std::strerror(errno) +
                                          "), not changed: " + archive);
        return false;
    }
    return true;
}

void RunDelete(const TCommand& command, const TFormat& format, TRunContext& context) {
    const TArchiveWriter& writer = *format.Writer();
    std::map<std::string, TMember> members;
    if (!ReadMembers(command, format, members, context)) return;
    if (command.names.empty()) {
        context.Fail(kErrCommandName, "no member named to delete");
        return;
    }
    TSelection selection(command.names, {}, command.literalNames);
    std::map<std::string, bool> doomed;
    for (const auto& [name, member] : members)
        if (selection.Selects(member.name) && !selection.Excludes(member.name)) doomed[name] = true;
    for (const auto& name : selection.Unmatched()) context.Note(kWarnNotExist, name, "not in the archive");
    if (doomed.empty()) return;
    if (!context.Begin(command.archive)) return;
    for (const auto& [name, flag] : doomed)
        if (!context.Member(members[name], command.archive)) return;
    if (doomed.size() == members.size() && format.RemovesEmptiedArchive()) {
        if (unlink(command.archive.c_str()) != 0)
            context.Fail(kErrCannotWrite,
                         std::string("cannot remove the emptied archive: ") + std::strerror(errno));
        else
            context.Output().Line("every member was deleted: the archive was removed");
        context.End(command.archive);
        return;
    }
    const auto keep = [&doomed](const std::string& stored) {
        return !doomed.count(WithoutTrailingSlash(stored));
    };
    const TWriteResult result = writer.Rewrite({command.archive, keep, {}, SettingsOf(command), {}});
    Finish(result, context);
    if (result.code == kOk && !result.cancelled)
        for (const auto& [name, flag] : doomed) context.Output().About(name, "deleted");
    context.End(command.archive);
}

}  // namespace

void RunChange(const TCommand& command, const TFormat& format, TRunContext& context) {
    if (!format.Writer()) {
        context.Fail(kErrNotSupport,
                     std::string("this DLL cannot write ") + format.Name() + " archives: " + command.archive);
        return;
    }
    // A piece of a cut archive holds no archive of its own: written to, it would spoil the set.
    if (FindNumberedPieces(command.archive).size() > 1) {
        context.Fail(kErrNotSupport, "a piece of a split archive cannot be changed: " + command.archive);
        return;
    }
    if (command.operation != TOperation::Delete && !MayWriteHeaderLevel(command, format, context)) return;
    if (command.operation != TOperation::Delete && !MayEncrypt(command, format, context)) return;
    TArchiveLock lock;
    if (!LockArchive(command.archive, lock, context)) return;
    const bool exists = lock.ArchiveExists();
    const struct stat archiveStat = lock.ArchiveStat();
    if (exists && !MayChange(command.archive, archiveStat, context)) return;
    if (command.operation == TOperation::Delete) {
        RunDelete(command, format, context);
        return;
    }
    const TArchiveWriter& writer = *format.Writer();
    if (!exists && command.operation == TOperation::Freshen) {
        context.Fail(kErrArcFileOpen, "no archive to freshen: " + command.archive);
        return;
    }
    std::map<std::string, TMember> members;
    if (exists && !ReadMembers(command, format, members, context)) return;

    const struct stat& skipped = exists ? archiveStat : lock.LockFileStat();
    TCollected collected = CollectFiles(command, skipped.st_dev, skipped.st_ino);
    for (const auto& note : collected.notes) context.Note(note.code, note.name, note.text);
    std::vector<TFileToAdd> files;
    bool refused = false;
    for (auto& file : collected.files) {
        if (file.isFolder && !command.folderEntries) continue;
        // One name the format cannot hold leaves that file out, not the whole folder it is in.
        if (const std::string why = NameRefusal(file, writer); !why.empty()) {
            context.Note(kWarnFileOpen, file.storedName, "not added: " + why);
            refused = true;
            continue;
        }
        if (file.isLink && !writer.StoresLinks(SettingsOf(command))) {
            context.Note(
                kWarnUnknownType, file.storedName,
                "not added: this format cannot hold a symlink (follow links to add what it points to)");
            refused = true;
            continue;
        }
        const auto it = members.find(WithoutTrailingSlash(file.storedName));
        const bool inArchive = it != members.end();
        if (command.operation == TOperation::Freshen && !inArchive) continue;
        if (inArchive && command.operation != TOperation::Add && !command.ignoreTimes) {
            // Update and freshen replace a member only by a newer file.
            if (file.isFolder || !it->second.writeTime.known ||
                file.writeTime <= it->second.writeTime.seconds)
                continue;
        }
        files.push_back(std::move(file));
    }
    if (files.empty()) {
        const bool onlyFolders =
            !collected.files.empty() && std::all_of(collected.files.begin(), collected.files.end(),
                                                    [](const TFileToAdd& f) { return f.isFolder; });
        if (refused) return;  // the notes say why
        if (collected.files.empty() && collected.notes.empty())
            context.Note(kWarnNotExist, command.archive, "no files to add");
        else if (onlyFolders && !command.folderEntries)
            // Folders named without recursion, and no folder entries asked for: nothing at all
            // would be stored, which is no success.
            context.Note(kWarnNotExist, command.archive,
                         "nothing to add: only folders were named, without -r");
        else
            context.Output().Line("nothing to add: the archive is up to date");
        return;
    }
    if (!context.Begin(command.archive)) return;
    const TWriteSettings settings = SettingsOf(command);
    const TWriteEvents events = Events(command.archive, context);
    const TWriteResult result =
        exists ? writer.Rewrite(
                     {command.archive, [](const std::string&) { return true; }, files, settings, events})
               : writer.Create({command.archive, files, settings, events});
    Finish(result, context);
    for (const auto& note : result.notes) context.Note(note.code, note.name, note.text);
    if (result.code == kOk && !result.cancelled)
        for (const auto& file : files) context.Output().About(file.storedName, "added");
    context.End(command.archive);
}

// Lets the format's writer adjust the offsets of an existing archive in place of a normal change.
// It passes the same guards as RunChange, in the same order: writer, lock, permission. Members are
// not read first, so damage in the archive is not looked for here.
void RunAdjustOffsets(const TCommand& command, const TFormat& format, TRunContext& context) {
    if (!format.Writer()) {
        context.Fail(kErrNotSupport,
                     std::string("this DLL cannot write ") + format.Name() + " archives: " + command.archive);
        return;
    }
    TArchiveLock lock;
    if (!LockArchive(command.archive, lock, context)) return;
    // The lock can be held for an archive that does not exist yet, as RunChange needs for a new
    // one, so existence has to be tested separately.
    if (!lock.ArchiveExists()) {
        context.Fail(kErrArcFileOpen, "no such file: " + command.archive);
        return;
    }
    if (!MayChange(command.archive, lock.ArchiveStat(), context)) return;
    if (!context.Begin(command.archive)) return;
    Finish(format.Writer()->AdjustOffsets(command.archive), context);
    context.End(command.archive);
}

}  // namespace arc
