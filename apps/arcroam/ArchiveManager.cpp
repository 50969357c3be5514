/*
 * Constructs the five parts on one form and keeps no pointer to them, leaving their lifetime to
 * the form.
 */
#include "ArchiveManager.h"

#include "ArchiveEditing.h"
#include "MemberDrag.h"
#include "MemberEditWatch.h"
#include "QuickLook.h"
#include "RowContextMenu.h"

namespace arckit::apps {

void AttachArchiveManager(Unit1::TForm1& form) {
    new TArchiveEditing(form);
    new TMemberDrag(form);
    new TRowContextMenu(form);
    new TQuickLook(form);
    new TMemberEditWatch(form);
}

}  // namespace arckit::apps
