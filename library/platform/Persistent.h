// The persistent-object base: copying one object's published state into another through
// Assign/AssignTo, and the class name that errors and form files use.
#pragma once

#include <string>

namespace arckit {

class TPersistent {
public:
    virtual ~TPersistent() = default;
    // Copies source into this object; the base asks the source to assign itself (AssignTo) and
    // fails with EConvertError when neither side knows the other.
    virtual void Assign(const TPersistent* source);
    virtual std::string ClassName() const { return "TPersistent"; }

protected:
    virtual void AssignTo(TPersistent* dest) const;
    [[noreturn]] void AssignError(const TPersistent* source) const;
    friend class TPersistentAccess;
};

}  // namespace arckit
