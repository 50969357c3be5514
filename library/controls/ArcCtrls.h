// The archive view controls: the folder tree view and the member list view, a linked pair, and
// the shell's icons and type names they show.
#pragma once

#include <arckit/controls/ArcListView.h>
#include <arckit/controls/ArcTreeView.h>
#include <arckit/controls/ShellIcons.h>
