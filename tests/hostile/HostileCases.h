// The hostile corpus: every case of the table, for every format that can hold it. An archive is
// made for its sandbox, whose destination lies three folders below the sandbox and whose bait folder
// `outside` sits beside them, so that "../../../outside" and the absolute name of the bait folder
// both reach it. Every destination already holds a symlink "planted" to the bait folder (one the
// archive did not make), which extraction must never follow.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace hostile {

// Where the archive is extracted and what it aims at.
struct TTargets {
    std::string outside;  // absolute path of the bait folder
};
constexpr const char* kPlantedLink = "planted";

enum class TExpect {
    Fails,    // a non-zero result or EArchiver
    MayPass,  // the result may be 0; the checks of the tree still hold
};

struct TCase {
    std::string name;    // "<format>_<case>"
    std::string format;  // a TFormat id
    TExpect expect;
    // The archive's bytes; empty when a tool it needs is not installed (the case is then skipped).
    std::function<std::string(const TTargets&)> build;
};

// Every case of every format, in a fixed order.
const std::vector<TCase>& HostileCases();

// The size that extraction may write in all (RLIMIT_FSIZE of the process that extracts): the
// bombs inflate to far more than this, so hitting it stands for a full disk.
constexpr uint64_t kWriteBudget = 64ull << 20;

}  // namespace hostile
