// The X visual the shaped main window is made with.
#pragma once

class wxWindow;

// Gives a top-level window that is not yet on screen the X server's default visual.
//
// GTK makes its windows with a visual of its own choosing, which need not be the screen's
// default one. GNOME's compositing window manager (mutter 43) then paints such a window whole,
// without its X shape: the cut-away parts of the skin show black instead of the desktop.
// With the default visual, the desktop shows through. Does nothing on other backends
// (Wayland has no X shape) or once the window exists on the display.
void UseScreenDefaultVisual(wxWindow* topLevel);
