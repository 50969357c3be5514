// Archive types and how a type is found for a file: the extension table, and the content checks
// that each driver unit registers with the step it takes in the fixed order of checks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace arckit {

class TArchiver;

enum class TArchiverType : uint8_t {
    atLha,
    atZip,
    atCab,
    atArj,
    atTar,
    atTgz,
    atBZ2,
    atRar,
    atBga,
    atYz1,
    atGCA,
    atBel,
    at7z,
    atNone,
    atAutoDetect
};

// "atLha" … "atAutoDetect"; TryParseArchiverType answers false for an unknown name.
const char* ArchiverTypeName(TArchiverType type);
bool TryParseArchiverType(const std::string& name, TArchiverType& type);

// By extension (byExtension true): the last extension against the fixed table, ".exe" by content.
// By content: every registered check in its fixed step, the last positive answer winning.
TArchiverType DetectArchiverType(const std::string& fileName, bool byExtension);
// The extensions that detection by extension knows, lower case with the dot, in table order, and
// ".exe" (self-extractors, detected by content) last: what an open dialog offers.
std::vector<std::string> ArchiveExtensions();

// What a driver unit registers: its driver class for a type, and optionally its content check with
// the step (1 = first) that check takes in detection by content.
using TArchiverFactory = std::unique_ptr<TArchiver> (*)();
using TContentCheck = TArchiverType (*)(const std::string& fileName);  // atNone = no

struct TDriverRegistration {
    TArchiverType type;
    TArchiverFactory create;
    int contentCheckStep;  // 0 = no check
    TContentCheck contentCheck;
};

// The steps of detection by content, fixed whatever order the units are linked in.
enum TContentCheckStep : int {
    ccsTar = 1,
    ccsRar = 2,
    ccsArj = 3,
    ccsZip = 4,
    ccsBga = 5,
    ccsYz1 = 6,
    ccsCab = 7,
    ccsLha = 8
};

// Called by a static object of each driver unit.
bool RegisterArchiverDriver(const TDriverRegistration& registration);
// The driver class for a type, or null when no unit provides one.
TArchiverFactory FindArchiverFactory(TArchiverType type);

}  // namespace arckit
