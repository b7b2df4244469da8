// Whether a desktop program can open its display, asked before the toolkit starts.
#pragma once

// Opens the display as the toolkit would (GTK's own options, such as --display, are taken
// out of the arguments), X11 first, also on a Wayland desktop (through XWayland). Without one, prints one line naming the problem and gives false,
// before anything is written or created: the caller then ends with status 1.
bool openDisplayOrSay(const char* program, int& argc, char**& argv);
