// The self-extractor stub: an archive appended to this program's own ELF image is extracted into
// the current folder (or the one given with -C) with the engine's safe extraction. The format is
// a detail of the payload: every format of the list below is tried, LZH first, then ZIP (its
// offsets adjusted to the file or not).
//
//   <file>.run [-l] [-t] [-f] [-C folder]
//     -l  list the members      -t  test them (decode, write nothing)
//     -f  overwrite existing files (default: only by newer members)
#include <archive.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ArchiveReader.h"
#include "ArjFormat.h"
#include "CabFormat.h"
#include "FileHandle.h"
#include "InProcessFilters.h"
#include "LzhFormat.h"
#include "MemberWalk.h"
#include "Payload.h"
#include "SafeExtractor.h"
#include "ZipFormat.h"

namespace {

// Any format libarchive reads, under the filters it decodes in process, for payloads other than LZH.
class TAnyFormat final : public arc::TFormat {
public:
    const char* Name() const override { return "archive"; }
    void ConfigureReader(struct archive* reader) const override {
        archive_read_support_format_all(reader);
        arc::EnableInProcessFilters(reader);
    }
};

struct TOptions {
    bool list = false;
    bool test = false;
    arc::TExtractSettings settings;
    std::string folder = ".";
};

bool ParseArguments(int argc, char** argv, TOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-l") {
            options.list = true;
        } else if (a == "-t") {
            options.test = true;
        } else if (a == "-f") {
            options.settings.overwrite = arc::TOverwrite::Always;
        } else if (a == "-C" && i + 1 < argc) {
            options.folder = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [-l] [-t] [-f] [-C folder]\n", argv[0]);
            return false;
        }
    }
    return true;
}

std::unique_ptr<arc::TArchiveReader> OpenPayload(const std::string& self) {
    static const arc::TLzhFormat lzh;
    static const arc::TZipFormat zip;
    static const arc::TArjFormat arj;  // libarchive does not read ARJ
    static const arc::TCabFormat cab;  // our reading of the file table gives the members' modes
    static const TAnyFormat any;
    // Every format where a payload is written first, and only then the scan of the file behind the
    // image: an archive stored inside a ZIP payload must not be taken for the payload.
    for (const bool searchWholeFile : {false, true})
        for (const arc::TFormat* format :
             {static_cast<const arc::TFormat*>(&lzh), static_cast<const arc::TFormat*>(&zip),
              static_cast<const arc::TFormat*>(&arj), static_cast<const arc::TFormat*>(&cab),
              static_cast<const arc::TFormat*>(&any)}) {
            arc::TOpenRequest request;
            request.searchWholeFile = searchWholeFile;
            request.allowSfx = false;
            request.payloadOnly = true;  // the stub itself is no payload
            arc::TOpenFailure failure;
            if (auto reader = arc::TArchiveReader::Open(self, *format, request, failure)) return reader;
        }
    return nullptr;
}

// One member below the folder; an existing newer file that was kept is no failure.
void Extract(const arc::TMember& member, arc::TArchiveReader& reader, arc::TSafeExtractor& extractor,
             int& failures) {
    const arc::TTarget target = extractor.Resolve(member);
    const arc::TWriteOutcome outcome = extractor.Write(member, target, reader, {});
    if (outcome.code == 0) {
        if (!target.skipQuietly) std::printf("%s\n", member.name.c_str());
    } else {
        std::fprintf(stderr, "%s: %s\n", member.name.c_str(), outcome.text.c_str());
        if (outcome.code != 0x8010) ++failures;
    }
}

}  // namespace

int main(int argc, char** argv) {
    TOptions options;
    if (!ParseArguments(argc, argv, options)) return 2;
    const std::string self = "/proc/self/exe";
    auto reader = OpenPayload(self);
    if (!reader) {
        std::fprintf(stderr, "%s: no archive is attached to this program\n", argv[0]);
        return 2;
    }
    std::unique_ptr<arc::TSafeExtractor> extractor;
    if (!options.list && !options.test) {
        std::string error;
        extractor = arc::TSafeExtractor::Open(options.folder, options.settings, error);
        if (!extractor) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
    }
    int failures = 0;
    // Every member is selected: any damage is a failure, and the walk goes on past what it can.
    arc::TMemberWalk walk(*reader, arc::TDamageRule::FailSelected);
    const auto onDamage = [&failures](const std::string& damage) {
        std::fprintf(stderr, "damaged archive: %s\n", damage.c_str());
        ++failures;
        return arc::TVisit::Continue;
    };
    const auto visit = [&](const arc::TMember& member) {
        if (options.list) {
            std::printf("%12llu  %s\n", static_cast<unsigned long long>(member.size), member.name.c_str());
        } else if (options.test) {
            if (member.kind == arc::TMemberKind::File &&
                arc::DrainMember(*reader) != arc::TBlockResult::End) {
                std::fprintf(stderr, "%s: %s\n", member.name.c_str(), reader->ErrorText().c_str());
                ++failures;
            }
        } else {
            Extract(member, *reader, *extractor, failures);
        }
        return arc::TVisit::Continue;
    };
    arc::WalkMembers(walk, visit, onDamage);
    if (extractor)
        for (const arc::TDeferredOutcome& outcome : extractor->Finish()) {
            std::fprintf(stderr, "%s: %s\n", outcome.memberName.c_str(), outcome.text.c_str());
            if (outcome.code != 0x8010) ++failures;
        }
    return failures == 0 ? 0 : 1;
}
