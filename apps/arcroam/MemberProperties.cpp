/*
 * Turns one member's record into translated labels with display text, as pairs or as a single
 * block of lines. MemberProperties sets the order and sends each field through a small formatter
 * for its kind; MemberPropertiesText joins what it returns. The write time has a public function
 * of its own, so that other callers get the same text and the same fallback.
 */
#include "MemberProperties.h"

#include <arckit/controls/MemberNames.h>
#include <arckit/platform/FileTime.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <cstring>

namespace arckit::apps {

namespace {

// N comes from the array type, and strnlen stops there, so a field filled to its end without a NUL
// is not read past.
template <size_t N>
QString FixedField(const char (&field)[N]) {
    return DisplayText(std::string_view(field, strnlen(field, N)));
}

QString Bytes(uint64_t size) {
    return QCoreApplication::translate("MemberProperties", "%1 バイト")
        .arg(QLocale::system().toString(qulonglong(size)));
}

QString Ratio(const TArcMemberInfo& m) {
    // The ratio is held in tenths of a percent: 437 shows as "43.7%" and 5 as "0.5%".
    const WORD tenths = m.Info.wRatio;
    return QStringLiteral("%1.%2%").arg(tenths / 10).arg(tenths % 10);
}

// Takes UTC and shows local time in whole seconds; a zero time means none was recorded.
QString TimeText(FILETIME utc) {
    if (FileTimeToUInt64(utc) == 0) return QCoreApplication::translate("MemberProperties", "なし");
    return QDateTime::fromSecsSinceEpoch(FileTimeToUnixTime(utc))
        .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

}  // namespace

// The exact time where the DLL gave one, else the DOS date and time of the header.
QString MemberWriteTimeText(const TArcMemberInfo& m) {
    const FILETIME exact = m.ftLastWriteTime;
    if (FileTimeToUInt64(exact) != 0) return TimeText(exact);
    FILETIME local{}, utc{};
    // The DOS stamp is local time, while TimeText expects UTC and converts back for display. The
    // order matters: local is filled by the first call and read by the second. A zero date or a
    // failed conversion ends in the text for no time.
    if (m.Info.wDate != 0 && DosDateTimeToFileTime(m.Info.wDate, m.Info.wTime, &local) &&
        LocalFileTimeToFileTime(&local, &utc))
        return TimeText(utc);
    return QCoreApplication::translate("MemberProperties", "なし");
}

namespace {

QString OsText(UINT os) {
    switch (os) {
        case 0:
            return QCoreApplication::translate("MemberProperties", "なし");
        case 'M':
            return QStringLiteral("MS-DOS");
        case 'U':
            return QStringLiteral("Unix");
        case 'w':
        case 'W':
            return QStringLiteral("Windows");
        default:
            // An unlisted code is shown in hex with at least two digits, so 'H' gives "0x48".
            return QStringLiteral("0x%1").arg(os, 2, 16, QLatin1Char('0'));
    }
}

}  // namespace

// The CRC is padded to eight digits, so 0x1A2B reads "00001A2B".
std::vector<std::pair<QString, QString>> MemberProperties(const TArcMemberInfo& m) {
    return {
        {QCoreApplication::translate("MemberProperties", "名前"), FixedField(m.Info.szFileName)},
        {QCoreApplication::translate("MemberProperties", "圧縮方法"), FixedField(m.Info.szMode)},
        {QCoreApplication::translate("MemberProperties", "CRC"),
         QStringLiteral("%1").arg(m.Info.dwCRC, 8, 16, QLatin1Char('0')).toUpper()},
        {QCoreApplication::translate("MemberProperties", "サイズ"), Bytes(m.llOriginalSize)},
        {QCoreApplication::translate("MemberProperties", "圧縮サイズ"), Bytes(m.llCompressedSize)},
        {QCoreApplication::translate("MemberProperties", "圧縮率"), Ratio(m)},
        {QCoreApplication::translate("MemberProperties", "更新日時"), MemberWriteTimeText(m)},
        {QCoreApplication::translate("MemberProperties", "作成日時"), TimeText(m.ftCreationTime)},
        {QCoreApplication::translate("MemberProperties", "アクセス日時"), TimeText(m.ftLastAccessTime)},
        {QCoreApplication::translate("MemberProperties", "OS"), OsText(m.Info.uOSType)},
        {QCoreApplication::translate("MemberProperties", "属性"), FixedField(m.Info.szAttribute)},
    };
}

QString MemberPropertiesText(const TArcMemberInfo& member) {
    QStringList lines;
    // Lines are joined, not terminated: the text has no newline at its end.
    for (const auto& [label, value] : MemberProperties(member)) lines << label + QStringLiteral(": ") + value;
    return lines.join('\n');
}

}  // namespace arckit::apps
