// What makes Arcroam an archive manager beside its form's own handlers: editing, drag and drop, the
// rows' context menu, passwords, the quick look and the watch
// on opened members. Each part is a child of the form.
#pragma once

#include "Unit1Forward.h"

namespace arckit::apps {

void AttachArchiveManager(Unit1::TForm1& form);

}  // namespace arckit::apps
