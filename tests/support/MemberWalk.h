// The members a format's reader gives for an archive, each as one line of every field, so that a
// listing walk and the full reader can be compared line for line. Header-only: only tests that
// link our engine include it.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "ArchiveReader.h"

namespace testsupport {

inline std::string MemberTimeText(const arc::TMemberTime& t) {
    return t.known ? std::to_string(t.seconds) + "." + std::to_string(t.nanoseconds) : "-";
}

// Every field both readers fill; the data offset only where asked (a walk of ZIP's central
// directory does not read the local headers that say it).
inline std::string MemberRecord(const arc::TMember& m, bool withMode, bool withDataOffset) {
    std::ostringstream out;
    out << m.name << " kind=" << int(m.kind) << " size=" << m.size << (m.sizeKnown ? "" : "?")
        << " packed=" << m.packedSize << " w=" << MemberTimeText(m.writeTime)
        << " a=" << MemberTimeText(m.accessTime) << " c=" << MemberTimeText(m.creationTime);
    if (withMode) out << " mode=" << std::oct << m.mode << std::dec;
    out << " dos=" << m.dosAttributes << " crc=" << m.crc << " method=" << m.method << " os=" << m.osType
        << " link=" << m.linkTarget << " enc=" << m.encrypted << " dec=" << m.decodable
        << " at=" << m.headerOffset;
    if (withDataOffset) out << "+" << m.dataOffset;
    return out.str();
}

struct TWalkedMembers {
    std::vector<std::string> records;
    std::string outcome;  // "open <code>", "end" or "fatal"
};

// Every member the reader gives, those it could not read whole included (handles list them).
inline TWalkedMembers WalkMembers(const arc::TFormat& format, const std::string& path, bool listingOnly) {
    TWalkedMembers walked;
    arc::TOpenRequest request;
    request.listingOnly = listingOnly;
    arc::TOpenFailure failure;
    auto reader = arc::TArchiveReader::Open(path, format, request, failure);
    if (!reader) {
        walked.outcome = "open " + std::to_string(failure.code);
        return walked;
    }
    for (arc::TMember m;;) {
        const arc::TNextResult r = reader->Next(m);
        if (r == arc::TNextResult::Member || r == arc::TNextResult::BrokenMember) {
            walked.records.push_back(MemberRecord(m, false, true));
            continue;
        }
        walked.outcome = r == arc::TNextResult::End ? "end" : "fatal";
        return walked;
    }
}

}  // namespace testsupport
