// The entry set of one archiver DLL, with C linkage, generated from the entry table
// (ArchiverEntries.h). A DLL whose entries all carry one prefix is:
//
//   static const TMyFormat format;
//   static const arc::TDllDescription description{"MY32.DLL", format, arc::ParseLhaCommand, 100};
//   ARCENGINE_DEFINE_DLL(My, description)
//
// which exports My, MyOpenArchive, MyFindFirst, ... and MyGetVersion, MyGetRunning, and nothing
// else. A DLL that spells its groups apart builds the same from the parts, e.g. a packer whose
// command entry is "Zip" and whose listing entries are "UnZip...":
//
//   ARCENGINE_DEFINE_RUNTIME(Zip32j, description)
//   ARCENGINE_EXPORT_COMMAND_ENTRY(Zip32j, Zip)        // Zip
//   ARCENGINE_EXPORT_SUFFIXED_ENTRIES(Zip32j, UnZip)   // UnZipOpenArchive, ... UnZipExtractMem
//   ARCENGINE_EXPORT_STATUS_ENTRIES(Zip32j, Zip)       // ZipGetVersion, ZipGetRunning
//
// The first argument names the DLL's one runtime; the second is the spelling of the group. The
// command entry may be exported under more than one spelling; every spelling reaches the same
// runtime. No exception ever leaves an entry: the caller is C.
#pragma once

#include "DllInterface.h"
#include "ResultCodes.h"
#include "Runtime.h"

namespace arc {

// The entry's failure value for any exception (in practice only std::bad_alloc can arise).
template <typename Result, typename Call>
Result Guarded(Result onFailure, Call call) noexcept {
    try {
        return call();
    } catch (...) {
        return onFailure;
    }
}

}  // namespace arc

#define ARCENGINE_EXPORT extern "C" __attribute__((visibility("default")))

#define ARCENGINE_CAT_(a, b) ARCENGINE_CAT2_(a, b)
#define ARCENGINE_CAT2_(a, b) a##b
// The two halves of a group's context (Tag, Spelling).
#define ARCENGINE_RUNTIME_OF_(Tag, Spelling) Tag##Runtime
#define ARCENGINE_SPELLING_OF_(Tag, Spelling) Spelling

#define ARCENGINE_DEFINE_RUNTIME(Tag, description) \
    namespace {                                    \
    arc::TRuntime& Tag##Runtime() {                \
        static arc::TRuntime runtime(description); \
        return runtime;                            \
    }                                              \
    }

// One entry of the table, exported as Name (the command entry) or Spelling##Name.
// Defined inside the DLLs' namespace, where the table's types are seen; C linkage keeps the name.
#define ARCENGINE_EXPORT_AS_(Ctx, ExportedName, Name, Result, Params, Args, Failure)                 \
    namespace arc {                                                                                  \
    ARCENGINE_EXPORT Result ExportedName Params {                                                    \
        return arc::Guarded(Result(Failure), [&] { return ARCENGINE_RUNTIME_OF_ Ctx().Name Args; }); \
    }                                                                                                \
    }
#define ARCENGINE_EXPORT_COMMAND_(Ctx, Name, Suffix, Result, Params, Args, Presence, Loading, Failure) \
    ARCENGINE_EXPORT_AS_(Ctx, ARCENGINE_SPELLING_OF_ Ctx, Name, Result, Params, Args, Failure)
#define ARCENGINE_EXPORT_SUFFIXED_(Ctx, Name, Suffix, Result, Params, Args, Presence, Loading, Failure)     \
    ARCENGINE_EXPORT_AS_(Ctx, ARCENGINE_CAT_(ARCENGINE_SPELLING_OF_ Ctx, Name), Name, Result, Params, Args, \
                         Failure)

#define ARCENGINE_EXPORT_COMMAND_ENTRY(Tag, Spelling) \
    ARCHIVER_COMMAND_ENTRY(ARCENGINE_EXPORT_COMMAND_, (Tag, Spelling))
#define ARCENGINE_EXPORT_SUFFIXED_ENTRIES(Tag, Spelling) \
    ARCHIVER_SUFFIXED_ENTRIES(ARCENGINE_EXPORT_SUFFIXED_, (Tag, Spelling))

// Our own entries beside the common set: the version (major * 100 + minor) and whether a command runs.
#define ARCENGINE_EXPORT_STATUS_ENTRIES(Tag, Spelling)                                           \
    ARCENGINE_EXPORT arckit::WORD Spelling##GetVersion() { return Tag##Runtime().GetVersion(); } \
    ARCENGINE_EXPORT arckit::BOOL Spelling##GetRunning() { return Tag##Runtime().GetRunning(); }

#define ARCENGINE_DEFINE_DLL(Prefix, description)     \
    ARCENGINE_DEFINE_RUNTIME(Prefix, description)     \
    ARCENGINE_EXPORT_COMMAND_ENTRY(Prefix, Prefix)    \
    ARCENGINE_EXPORT_SUFFIXED_ENTRIES(Prefix, Prefix) \
    ARCENGINE_EXPORT_STATUS_ENTRIES(Prefix, Prefix)
