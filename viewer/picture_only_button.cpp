// A style sheet on each skin button's own GTK widget, above the theme's, that keeps the button bare.
#include "viewer/picture_only_button.h"

#include <gtk/gtk.h>
#include <wx/window.h>

namespace {

// GTK compares the provider's priority before the selectors' specificity, so these plain
// rules win over the theme's ":hover" and ":active" ones.
constexpr char kBareButton[] =
    "button, button:hover, button:active, button:checked, button:focus {"
    " background: none; border-color: transparent; border-style: none; box-shadow: none;"
    " text-shadow: none; -gtk-icon-shadow: none; -gtk-icon-effect: none; }";

GtkCssProvider* bareButtonStyle()
{
    // One provider shared by every button; the program keeps it for its whole run.
    static GtkCssProvider* provider = [] {
        GtkCssProvider* made = gtk_css_provider_new();
        gtk_css_provider_load_from_data(made, kBareButton, -1, nullptr);
        return made;
    }();
    return provider;
}

}  // namespace

void ShowPictureOnly(wxWindow* button)
{
    GtkWidget* widget = button == nullptr ? nullptr : button->GetHandle();
    if (widget == nullptr)
        return;
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(bareButtonStyle()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}
