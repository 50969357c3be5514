// The permission bits of the files this process makes.
#pragma once

#include <sys/types.h>

namespace arc {

// The process's umask, read without changing it: umask() itself would set it, racing other threads.
[[nodiscard]] mode_t ProcessUmask();

// The permission bits a new file gets from this process (0666 less the umask).
[[nodiscard]] mode_t DefaultFileMode();

}  // namespace arc
