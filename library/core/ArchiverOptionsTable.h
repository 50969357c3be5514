// The option set's published properties as data, in declaration order: shared by Reset, AssignTo,
// form streaming, the LHA-family command builder and the command-line front end (which sets
// options by name). Each row says what Reset gives the property, what a form file leaves out and
// how the LHA-family builder emits it, so no caller needs to know a property by its name.
#pragma once

#include <arckit/core/ArchiverOptions.h>

#include <string>
#include <vector>

namespace arckit {

struct TOptionProperty {
    enum class Kind { SmallInt, String, Strings, PackFilter, ResFileUsage, Boolean };
    // The value Reset gives the property.
    enum class ResetValue {
        MinusOne,          // small integers: not set
        Unset,             // switch strings: UnsetString
        Empty,             // free text and file names: the empty string; jx: emptied
        ComponentFilter,   // PackFilter: pfComponent
        PackUnpackRemove,  // ResFileUsage: [ruOnPack, ruOnUnpack, ruOnRemoveItem]
        Kept,              // left as it is
    };
    // The value that a form file leaves out.
    enum class StreamedDefault {
        None,        // always written
        ResetValue,  // the value Reset gives
        True,        // a Boolean that is True
    };
    // How the LHA-family builder turns the property into a switch, in table order.
    enum class LhaSwitch {
        None,             // never a switch of its own
        Num,              // AddNum
        NumOneWithOwner,  // AddNum, with 1 whenever an owner window is registered
        Str,              // AddStr
        Path,             // AddPath
        Patterns,         // AddFiles: one quoted switch per non-empty line
    };

    const char* name;
    Kind kind;
    ResetValue reset;
    StreamedDefault streamedDefault;
    LhaSwitch lha;
    ShortInt TArchiverOptions::*smallInt = nullptr;
    std::string TArchiverOptions::*string = nullptr;
    bool TArchiverOptions::*boolean = nullptr;
};

// All 80 properties, jx included.
const std::vector<TOptionProperty>& OptionProperties();
const TOptionProperty* FindOptionProperty(const std::string& name);

const std::vector<std::string>& PackFilterNames();  // pfArchiver, pfComponent
const std::vector<std::string>& ResFileUseNames();  // ruOnPack, ...

}  // namespace arckit
