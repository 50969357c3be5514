#include <arckit/core/Archiver.h>
#include <arckit/core/ArchiverTypes.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <vector>

namespace arckit {

namespace {

// Indexed by the numeric value of TArchiverType, so the order must match the enum; both name
// conversions rely on it.
constexpr std::array<const char*, 15> kTypeNames = {"atLha", "atZip", "atCab", "atArj",  "atTar",
                                                    "atTgz", "atBZ2", "atRar", "atBga",  "atYz1",
                                                    "atGCA", "atBel", "at7z",  "atNone", "atAutoDetect"};

struct ExtensionRow {
    const char* extension;
    TArchiverType type;
};

// Compared in this order; the last match stands (the extensions are distinct, so it is the match).
constexpr ExtensionRow kExtensionTable[] = {
    {".7z", TArchiverType::at7z},
    {".z", TArchiverType::atTgz},
    {".gz", TArchiverType::atTgz},
    {".tgz", TArchiverType::atTgz},
    {".taz", TArchiverType::atTgz},
    {".a", TArchiverType::atTar},
    {".lib", TArchiverType::atTar},
    {".tar", TArchiverType::atTar},
    {".deb", TArchiverType::atTar},
    {".rpm", TArchiverType::atTar},
    {".cpio", TArchiverType::atTar},
    {".bz2", TArchiverType::atBZ2},
    {".gza", TArchiverType::atBga},
    {".bza", TArchiverType::atBga},
    {".gca", TArchiverType::atGCA},
    {".yz1", TArchiverType::atYz1},
    {".rar", TArchiverType::atRar},
    {".arj", TArchiverType::atArj},
    {".jar", TArchiverType::atZip},
    {".ear", TArchiverType::atZip},
    {".war", TArchiverType::atZip},
    {".zip", TArchiverType::atZip},
    {".cab", TArchiverType::atCab},
    {".lzh", TArchiverType::atLha},
    // The compressions of tar that Linux users meet today, which TAR32.DLL reads as it reads .tgz.
    {".xz", TArchiverType::atTgz},
    {".txz", TArchiverType::atTgz},
    {".lzma", TArchiverType::atTgz},
    {".tlz", TArchiverType::atTgz},
    {".zst", TArchiverType::atTgz},
    {".tzst", TArchiverType::atTgz},
    {".lz4", TArchiverType::atTgz},
};

// The local static is built on the first call, so a static object of another unit can register a
// driver before this unit's own statics are initialised.
std::vector<TDriverRegistration>& Registry() {
    static std::vector<TDriverRegistration> registry;
    return registry;
}

// The part from the last "." on, unless a folder delimiter or ":" follows that dot.
std::string ExtensionOf(const std::string& fileName) {
    // "x.tar.gz" gives ".gz", while "dir.d/file" gives nothing because a delimiter follows its
    // last dot.
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return {};
    if (fileName.find_first_of("/\\:", dot) != std::string::npos) return {};
    return fileName.substr(dot);
}

// Every check runs, and a later positive answer replaces an earlier one: atTar from step 1
// followed by atZip from step 4 gives atZip. The sorted pointers refer into the registry, so a
// check must not register drivers while this runs.
TArchiverType DetectByContent(const std::string& fileName) {
    std::vector<const TDriverRegistration*> checks;
    for (const auto& r : Registry())
        if (r.contentCheck) checks.push_back(&r);
    std::stable_sort(checks.begin(), checks.end(),
                     [](auto* a, auto* b) { return a->contentCheckStep < b->contentCheckStep; });
    TArchiverType result = TArchiverType::atNone;
    for (const auto* r : checks) {
        const TArchiverType answer = r->contentCheck(fileName);
        // The TAR family's step sets the result whatever it answers; it runs first, so atNone
        // there leaves the same result as no answer.
        if (answer != TArchiverType::atNone) result = answer;
    }
    return result;
}

}  // namespace

const char* ArchiverTypeName(TArchiverType type) {
    const size_t i = size_t(type);
    return i < kTypeNames.size() ? kTypeNames[i] : "atNone";
}

bool TryParseArchiverType(const std::string& name, TArchiverType& type) {
    for (size_t i = 0; i < kTypeNames.size(); ++i)
        if (name == kTypeNames[i]) {
            // Written only on a match; for an unknown name the caller's value stays as it was.
            type = TArchiverType(i);
            return true;
        }
    return false;
}

TArchiverType DetectArchiverType(const std::string& fileName, bool byExtension) {
    if (!byExtension) return DetectByContent(fileName);
    std::string ext = ExtensionOf(fileName);
    // A numbered piece of a cut archive ("a.7z.001") is of the type of the archive it cuts.
    if (ext.size() > 1 && ext.find_first_not_of("0123456789", 1) == std::string::npos)
        ext = ExtensionOf(fileName.substr(0, fileName.size() - ext.size()));
    TArchiverType result = TArchiverType::atNone;
    for (const auto& row : kExtensionTable)
        if (strcasecmp(ext.c_str(), row.extension) == 0) result = row.type;
    if (strcasecmp(ext.c_str(), ".exe") == 0) result = DetectByContent(fileName);
    return result;
}

std::vector<std::string> ArchiveExtensions() {
    std::vector<std::string> extensions;
    for (const auto& row : kExtensionTable) extensions.emplace_back(row.extension);
    extensions.emplace_back(".exe");
    return extensions;
}

bool RegisterArchiverDriver(const TDriverRegistration& registration) {
    Registry().push_back(registration);
    return true;
}

TArchiverFactory FindArchiverFactory(TArchiverType type) {
    // The first registration with a factory wins; one that brings only a content check is passed
    // over.
    for (const auto& r : Registry())
        if (r.type == type && r.create) return r.create;
    return nullptr;
}

}  // namespace arckit
