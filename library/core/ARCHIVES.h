// The archive component core in one include: the DLL binding, option set, command-line builder,
// driver base, type detection and the archive file component.
#pragma once

#include "ArchiveFile.h"
#include "Archiver.h"
#include "ArchiverDll.h"
#include "ArchiverDllInterface.h"
#include "ArchiverErrors.h"
#include "ArchiverOptions.h"
#include "ArchiverTypes.h"
#include "CmdOpt.h"
