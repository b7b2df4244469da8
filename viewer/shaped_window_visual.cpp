// Picks the X server's default visual for the viewer's shaped window (see the header for why).
#include "viewer/shaped_window_visual.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif
#include <wx/window.h>

void UseScreenDefaultVisual(wxWindow* topLevel)
{
#ifdef GDK_WINDOWING_X11
    GtkWidget* widget = topLevel == nullptr ? nullptr : topLevel->GetHandle();
    if (widget == nullptr || gtk_widget_get_realized(widget))
        return;
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (screen == nullptr || !GDK_IS_X11_SCREEN(screen))
        return;
    Screen* xscreen = gdk_x11_screen_get_xscreen(screen);
    GdkVisual* visual = gdk_x11_screen_lookup_visual(screen, XVisualIDFromVisual(DefaultVisualOfScreen(xscreen)));
    // A default visual of fewer colours (an old or odd X server) would cost more than black
    // holes: GTK's own choice is kept then.
    if (visual != nullptr && gdk_visual_get_visual_type(visual) == GDK_VISUAL_TRUE_COLOR &&
        gdk_visual_get_depth(visual) >= 24)
        gtk_widget_set_visual(widget, visual);
#else
    (void)topLevel;
#endif
}
