// The archive view controls: the folder tree view and the member list view, a linked pair, and
// the shell's icons and type names they show.
#pragma once

#include "ArcListView.h"
#include "ArcTreeView.h"
#include "ShellIcons.h"
