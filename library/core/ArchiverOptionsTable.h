// The option set's published properties as data, in declaration order: shared by Reset, AssignTo,
// form streaming and the command-line front end (which sets options by name).
#pragma once

#include <string>
#include <vector>

#include "ArchiverOptions.h"

struct TOptionProperty {
    enum class Kind { SmallInt, String, Strings, PackFilter, ResFileUsage, Boolean };
    const char* name;
    Kind kind;
    ShortInt TArchiverOptions::*smallInt = nullptr;
    std::string TArchiverOptions::*string = nullptr;
    bool TArchiverOptions::*boolean = nullptr;
};

// All 80 properties, jx included.
const std::vector<TOptionProperty>& OptionProperties();
const TOptionProperty* FindOptionProperty(const std::string& name);

const std::vector<std::string>& PackFilterNames();    // pfArchiver, pfComponent
const std::vector<std::string>& ResFileUseNames();    // ruOnPack, ...
