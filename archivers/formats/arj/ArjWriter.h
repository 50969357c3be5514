// Writing ARJ archives: new members stored (method 0) or packed with method 4, whichever is
// smaller; kept members copied as they are stored, headers and all. The new archive is written
// unnamed beside the old one and put in place by one rename once complete.
#pragma once

#include "ArchiveWriter.h"

namespace arc::arj {

[[nodiscard]] const TArchiveWriter& ArjWriter();

}  // namespace arc::arj
