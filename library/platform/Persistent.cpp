/*
 * Copying is dispatched twice: Assign hands the work to the source's AssignTo, whose base version
 * makes the destination raise the error; a null source raises it directly as "nil".
 */
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/Persistent.h>

namespace arckit {

void TPersistent::Assign(const TPersistent* source) {
    if (source) {
        source->AssignTo(this);
        return;
    }
    AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* dest) const { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const {
    const std::string sourceName = source ? source->ClassName() : "nil";
    throw EConvertError("Cannot assign a " + sourceName + " to a " + ClassName());
}

}  // namespace arckit
