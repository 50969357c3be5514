// Rules about member names inside an archive that both views share: the sort order of stored names,
// the parts a view shows of a name, and the bridge from the system code page to Qt's text.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace arckit {

// Byte order with "a"-"z" taken as "A"-"Z" and nothing else folded; a prefix sorts before the longer
// name. Negative, 0 or positive.
int CompareMemberNames(std::string_view a, std::string_view b);

// The part of a stored name from its last "." to the end; the search for the "." stops at a "\" or
// ":" but not at a "/" (so "docs.old/readme" gives ".old/readme"). Empty when there is none.
std::string MemberExtension(std::string_view storedName);
// The same as a part of storedName, for a caller that looks at many names.
std::string_view MemberExtensionView(std::string_view storedName);

// The text after the last "/" of a stored name, or the whole name when it has none.
std::string MemberBaseName(std::string_view storedName);

// A key under which two captions are equal exactly when they differ at most in letter case.
std::string CaptionCaseKey(std::string_view caption);

// Bytes in the system code page as text for the screen. In UTF-8, a name that does not decode is
// shown as PrintableName shows it (\xHH for each stray byte); the views keep the bytes themselves
// for every comparison.
QString DisplayText(std::string_view bytes);
std::string FromDisplayText(const QString& text);

}  // namespace arckit
