/*
 * Takes the umask from the octal "Umask:" line of /proc/self/status and clears its bits from 0666:
 * 022 gives 0644.
 */
#include "FileMode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace arc {

mode_t ProcessUmask() {
    mode_t mask = 022;  // where /proc is not there to ask
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        // strtoul skips the blank before the digits.
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "Umask:", 6) == 0) mask = mode_t(std::strtoul(line + 6, nullptr, 8));
        std::fclose(status);
    }
    return mask;
}

mode_t DefaultFileMode() { return 0666 & ~ProcessUmask(); }

}  // namespace arc
