// The record of one member as a properties sheet: method, CRC, sizes and ratio, times, the OS the
// archiver ran on, attributes.
#pragma once

#include <arckit/abi/ArchiverDllInterface.h>

#include <QString>
#include <utility>
#include <vector>

namespace arckit::apps {

// Label and value, in the order shown.
std::vector<std::pair<QString, QString>> MemberProperties(const TArcMemberInfo& member);
QString MemberPropertiesText(const TArcMemberInfo& member);
// The member's write time as the properties show it.
QString MemberWriteTimeText(const TArcMemberInfo& member);

}  // namespace arckit::apps
