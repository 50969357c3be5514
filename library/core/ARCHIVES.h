// The archive component core in one include: the DLL binding, option set, command-line builder,
// driver base, type detection and the archive file component.
#pragma once

#include <arckit/abi/ArchiverDllInterface.h>
#include <arckit/core/ArchiveFile.h>
#include <arckit/core/Archiver.h>
#include <arckit/core/ArchiverDll.h>
#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverOptions.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/core/CmdOpt.h>
