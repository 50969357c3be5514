// The interface between the library and the archiver DLLs: the records they exchange and the common
// entry set. Shared by the library (which calls the entries) and by our own archiver DLLs (which
// export them); it depends on nothing but the Windows types.
#pragma once

#include <arckit/abi/ArchiverEntries.h>
#include <arckit/abi/ArchiverRecords.h>
