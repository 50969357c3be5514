// The tree view shows a file that its archiver DLL cannot open as an empty archive, without a
// word. The programs tell the user instead.
#pragma once

#include <string>

// After a load that left the views empty: when the DLL gives no handle for the file, shows a
// message naming it. A real archive without members passes silently.
void ReportIfNotOpenable(const std::string& fileName, size_t membersShown);
