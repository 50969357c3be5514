/*
 * Turns a TMember into the fixed records and values that the DLL's interface hands out. The three
 * Fill functions each clear their record first and then write it from the member, with
 * AttributeText, Ratio, Low32 and DosDateTime doing the conversions that the two older layouts
 * need. Local time passes through LocalSeconds, which keeps one zone offset per thread until
 * ForgetLocalOffset drops it. The enumeration record and the Ex answers carry full 64-bit sizes
 * and unshifted UTC times instead.
 */
#include "MemberRecords.h"

#include <arckit/platform/FileTime.h>

#include <cstring>

#include "OutputText.h"

namespace arc {

std::string AttributeText(const TMember& m) {
    std::string text = "------";
    if (m.dosAttributes & kDosReadOnly) text[0] = 'r';
    if (m.dosAttributes & kDosDirectory || m.kind == TMemberKind::Folder) text[1] = 'd';
    if (m.dosAttributes & kDosHidden) text[2] = 'h';
    // Tested apart from the folder bit because a member can be of kind Folder without having it
    // set.
    if (m.dosAttributes & kDosArchive) text[3] = 'a';
    if (m.dosAttributes & kDosSystem) text[4] = 's';
    if (m.kind == TMemberKind::Symlink) text[5] = 'l';
    // The mark goes after the six fixed positions, so the letters before it keep their places.
    if (m.encrypted) text += kAttributeEncryptedMark;
    return text;
}

// Rounds to the nearest tenth of a percent: 2 bytes packed from 3 give 666.67, stored as 667. A
// member that grew goes above 1000, and the cap keeps a huge ratio from wrapping in the 16-bit
// field.
WORD Ratio(const TMember& m) {
    if (m.size == 0) return 0;
    const long double ratio = (long double)(m.packedSize) * 1000.0L / (long double)(m.size);
    return ratio > 65535 ? WORD(65535) : WORD(ratio + 0.5L);
}

namespace {

// The zone's offset as UtcSecondsToLocal gives it for the half hour of UTC last asked about: the
// members of a listing mostly come from a few such half hours, and each question of the zone
// reads TZ and looks its answer up in a table.
struct TLastLocalOffset {
    bool known = false;
    int64_t halfHour = 0;
    int64_t offset = 0;
};
thread_local TLastLocalOffset t_lastLocalOffset;

int64_t LocalSeconds(int64_t utcSeconds) {
    constexpr int64_t kHalfHour = 1800;  // the granularity of UtcSecondsToLocal's own table
    // Division truncates toward zero, so times before 1970 need one step down: -1 belongs to half
    // hour -1, not to 0, which starts at the epoch.
    const int64_t halfHour = utcSeconds / kHalfHour - (utcSeconds % kHalfHour < 0 ? 1 : 0);
    TLastLocalOffset& last = t_lastLocalOffset;
    if (!last.known || last.halfHour != halfHour)
        last = {true, halfHour, UtcSecondsToLocal(utcSeconds) - utcSeconds};
    return utcSeconds + last.offset;
}

}  // namespace

void ForgetLocalOffset() { t_lastLocalOffset.known = false; }

void DosDateTime(const TMember& m, WORD& dosDate, WORD& dosTime) {
    dosDate = dosTime = 0;
    if (!m.writeTime.known) return;
    const FILETIME local = UnixTimeToFileTime(LocalSeconds(m.writeTime.seconds));
    // A failed conversion, as for a date before 1980, must not leave half a result behind, so both
    // words are cleared again.
    if (!FileTimeToDosDateTime(&local, &dosDate, &dosTime)) dosDate = dosTime = 0;
}

FILETIME ToFileTime(const TMemberTime& t) { return UnixTimeToFileTime(t.seconds, t.nanoseconds); }

// Clamps instead of truncating: a plain cast would turn exactly 4 GiB into 0.
DWORD Low32(uint64_t value) { return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : DWORD(value); }

void FillMemberInfo(const TMember& m, TDllMemberInfo& info) {
    std::memset(&info, 0, sizeof info);
    info.dwOriginalSize = Low32(m.size);
    info.dwCompressedSize = Low32(m.packedSize);
    info.dwCRC = m.crc;
    info.uOSType = m.osType;
    info.wRatio = Ratio(m);
    DosDateTime(m, info.wDate, info.wTime);
    CopyField(m.name, info.szFileName, sizeof info.szFileName);
    CopyField(AttributeText(m), info.szAttribute, sizeof info.szAttribute);
    CopyField(m.method, info.szMode, sizeof info.szMode);
}

void FillProgressInfo(const TMember& m, const std::string& outputPath, EXTRACTINGINFOEX& info) {
    std::memset(&info, 0, sizeof info);
    info.exinfo.dwFileSize = Low32(m.size);
    CopyField(m.name, info.exinfo.szSourceFileName, sizeof info.exinfo.szSourceFileName);
    CopyField(outputPath, info.exinfo.szDestFileName, sizeof info.exinfo.szDestFileName);
    info.dwCompressedSize = Low32(m.packedSize);
    info.dwCRC = m.crc;
    info.uOSType = m.osType;
    info.wRatio = Ratio(m);
    DosDateTime(m, info.wDate, info.wTime);
    CopyField(AttributeText(m), info.szAttribute, sizeof info.szAttribute);
    CopyField(m.method, info.szMode, sizeof info.szMode);
}

void FillEnumInfo(const TMember& m, TEnumMemberInfo64& info) {
    std::memset(&info, 0, sizeof info);
    info.dwStructSize = kEnumMemberInfoSize;
    info.dwFlags = (m.encrypted ? kEnumMemberEncrypted : 0) | (IsFolder(m) ? kEnumMemberDirectory : 0);
    info.llOriginalSize = m.size;
    info.llCompressedSize = m.packedSize;
    // An unknown time stays at the zero left by memset; converting it would show 1970 as if it
    // were real.
    if (m.writeTime.known) info.ftLastWriteTime = ToFileTime(m.writeTime);
    info.dwAttributes = m.dosAttributes;
    info.dwCRC = m.crc;
    CopyField(m.name, info.szFileName, sizeof info.szFileName);
    info.dwMode = m.mode;
}

TExAnswers ExAnswersOf(const TMember* m) {
    TExAnswers a;
    // No member gives the defaults, with found and each known flag false.
    if (!m) return a;
    a.found = true;
    a.writeKnown = m->writeTime.known;
    a.createKnown = m->creationTime.known;
    a.accessKnown = m->accessTime.known;
    a.sizeStated = m->sizeStated;
    if (a.writeKnown) a.write = ToFileTime(m->writeTime);
    if (a.createKnown) a.create = ToFileTime(m->creationTime);
    if (a.accessKnown) a.access = ToFileTime(m->accessTime);
    a.size = m->size;
    a.packed = m->packedSize;
    return a;
}

}  // namespace arc
