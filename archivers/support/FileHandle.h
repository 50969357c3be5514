// The DLLs' owned file descriptor is the platform layer's.
#pragma once

#include <arckit/platform/FileHandle.h>

namespace arc {
using arckit::TFileHandle;
}  // namespace arc
