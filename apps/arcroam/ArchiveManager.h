// What makes Arcroam an archive manager beside its form's own handlers: editing, drag and drop, the
// rows' context menu, passwords, the quick look and the watch
// on opened members. Each part is a child of the form.
#pragma once

namespace arckit::apps {

namespace Unit1 {
class TForm1;
}

void AttachArchiveManager(Unit1::TForm1& form);

}  // namespace arckit::apps
