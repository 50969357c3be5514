// How the member list uses its width: every column but Name fits its contents, and Name takes the
// room left, between a floor and a cap, so one long name neither pushes Size and Date out of view
// nor leaves the view scrolled sideways.
#pragma once

namespace arckit {
class TCustomArcListView;
}  // namespace arckit

namespace arckit::apps {

// About this many average characters at most for the Name column.
constexpr int kNameColumnCapChars = 60;
constexpr int kNameColumnFloor = 64;
// What Name gets in a narrow window before the Type column gives way, and the least Type keeps.
constexpr int kNameColumnWantedChars = 16;
constexpr int kTypeColumnFloorChars = 6;  // as narrow as the narrowest other column

// Fits every column but Name to its contents (after an archive is loaded), then stretches Name.
void FitListColumns(TCustomArcListView& list);
// Name alone takes the room the others leave (after the window or the splitter moved).
void StretchNameColumn(TCustomArcListView& list);

}  // namespace arckit::apps
