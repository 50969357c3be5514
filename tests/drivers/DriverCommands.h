// The command line a driver builds for one operation, named as the driver tests name them:
// "x"/"extract", "a"/"c"/"u"/"pack", "d"/"delete", "f"/"update", "s"/"sfx" and "mem" (ExtractMem of
// "m.txt"). An unknown name fails the test that asked.
#pragma once

#include <arckit/core/Archiver.h>

#include <string>

std::string BuildDriverCommand(arckit::TArchiver& driver, const std::string& operation,
                               const std::string& archive, arckit::TArchiverOptions& options,
                               const std::string& dir, const arckit::TArgList& files, bool flag);
