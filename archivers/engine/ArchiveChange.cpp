// Adding, updating, freshening and deleting: the engine decides what the new archive holds, the
// format's writer makes it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "ArchiveReader.h"
#include "ArchiveWriter.h"
#include "FileCollector.h"
#include "Operations.h"
#include "Selection.h"

namespace arc {

namespace {

std::string WithoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The members of an existing archive by stored name (a folder's "/" dropped); false when it does not read.
bool ReadMembers(const TCommand& command, const TFormat& format, std::map<std::string, TMember>& members,
                 TRunContext& context) {
    TOpenFailure failure;
    auto reader = TArchiveReader::Open(command.archive, format, TOpenRequest{}, failure);
    if (!reader) {
        context.Fail(failure.code, failure.text + ": " + command.archive);
        return false;
    }
    TMember member;
    for (;;) {
        const TNextResult next = reader->Next(member);
        if (next == TNextResult::End) return true;
        if (next != TNextResult::Member) {
            // Changing a damaged archive would lose what cannot be read: refuse.
            context.Fail(kErrHeaderBroken, "damaged archive, not changed: " + NamedError(member, reader->ErrorText()));
            return false;
        }
        members[WithoutTrailingSlash(member.name)] = member;
    }
}

TWriteEvents Events(const std::string& archive, TRunContext& context) {
    TWriteEvents events;
    events.beginFile = [&context, archive](const TFileToAdd& file) {
        TMember m;
        m.name = file.isFolder ? file.storedName + "/" : file.storedName;
        m.kind = file.isFolder ? TMemberKind::Folder : TMemberKind::File;
        m.size = file.size;
        m.writeTime = {file.writeTime, 0, true};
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

void Finish(const TWriteResult& result, TRunContext& context) {
    if (result.cancelled) {
        context.Cancelled();
        context.Output().Line("the archive was left as it was");
    } else if (result.code != kOk) {
        context.Fail(result.code, result.text);
    }
}

void RunDelete(const TCommand& command, const TFormat& format, TRunContext& context) {
    const TArchiveWriter& writer = *format.Writer();
    std::map<std::string, TMember> members;
    if (!ReadMembers(command, format, members, context)) return;
    if (command.names.empty()) {
        context.Fail(kErrCommandName, "no member named to delete");
        return;
    }
    TSelection selection(command.names, {});
    std::map<std::string, bool> doomed;
    for (const auto& [name, member] : members)
        if (selection.Selects(member.name) && !selection.Excludes(member.name)) doomed[name] = true;
    for (const auto& name : selection.Unmatched()) context.Note(kWarnNotExist, name, "not in the archive");
    if (doomed.empty()) return;
    if (!context.Begin(command.archive)) return;
    for (const auto& [name, flag] : doomed)
        if (!context.Member(members[name], command.archive)) return;
    if (doomed.size() == members.size()) {
        // An LZH archive without members is no archive to any reader: the LHA tools remove it.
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
    Finish(writer.Rewrite(command.archive, keep, {}, TWriteSettings{!command.storeOnly}, {}), context);
    if (!context.WasCancelled())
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
    if (command.operation == TOperation::Delete) {
        RunDelete(command, format, context);
        return;
    }
    const TArchiveWriter& writer = *format.Writer();
    struct stat archiveStat {};
    const bool exists = stat(command.archive.c_str(), &archiveStat) == 0;
    if (!exists && command.operation == TOperation::Freshen) {
        context.Fail(kErrArcFileOpen, "no archive to freshen: " + command.archive);
        return;
    }
    std::map<std::string, TMember> members;
    if (exists && !ReadMembers(command, format, members, context)) return;

    TCollected collected =
        CollectFiles(command, exists ? archiveStat.st_dev : 0, exists ? archiveStat.st_ino : 0);
    for (const auto& note : collected.notes) context.Note(note.code, note.name, note.text);
    std::vector<TFileToAdd> files;
    for (auto& file : collected.files) {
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
        if (collected.files.empty() && collected.notes.empty())
            context.Note(kWarnNotExist, command.archive, "no files to add");
        else
            context.Output().Line("nothing to add: the archive is up to date");
        return;
    }
    if (!context.Begin(command.archive)) return;
    const TWriteSettings settings{!command.storeOnly};
    const TWriteEvents events = Events(command.archive, context);
    const TWriteResult result =
        exists ? writer.Rewrite(
                     command.archive, [](const std::string&) { return true; }, files, settings, events)
               : writer.Create(command.archive, files, settings, events);
    Finish(result, context);
    if (result.code == kOk && !result.cancelled)
        for (const auto& file : files) context.Output().About(file.storedName, "added");
    context.End(command.archive);
}

}  // namespace arc
