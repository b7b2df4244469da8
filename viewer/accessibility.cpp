// Accessible names on GTK: wxAccessible exists only on Windows, so the text goes to the ATK
// object GTK keeps for each widget, which the AT-SPI bridge shows to screen readers.
#include "viewer/accessibility.h"

#include <gtk/gtk.h>
#include <wx/string.h>
#include <wx/window.h>

namespace {

AtkObject* atkOf(wxWindow* window)
{
    GtkWidget* widget = window == nullptr ? nullptr : window->GetHandle();
    return widget == nullptr ? nullptr : gtk_widget_get_accessible(widget);
}

// A view that scrolls is a scrolled window around the drawing area that takes the keyboard:
// a screen reader meets the inner one when the view gets the focus, so it is named too. A
// top-level window's inner area is only its layout.
AtkObject* innerAtkOf(wxWindow* window)
{
    if (window == nullptr || window->IsTopLevel())
        return nullptr;
    GtkWidget* inner = window->GetConnectWidget();
    if (inner == nullptr || inner == window->GetHandle())
        return nullptr;
    return gtk_widget_get_accessible(inner);
}

wxString fromAtk(const gchar* text)
{
    return text == nullptr ? wxString() : wxString::FromUTF8(text);
}

}  // namespace

void SetAccessibleName(wxWindow* window, const wxString& name)
{
    for (AtkObject* atk : {atkOf(window), innerAtkOf(window)})
        if (atk != nullptr)
            atk_object_set_name(atk, name.utf8_str());
}

void SetAccessibleDescription(wxWindow* window, const wxString& description)
{
    for (AtkObject* atk : {atkOf(window), innerAtkOf(window)})
        if (atk != nullptr)
            atk_object_set_description(atk, description.utf8_str());
}

wxString AccessibleName(wxWindow* window)
{
    AtkObject* atk = atkOf(window);
    return atk == nullptr ? wxString() : fromAtk(atk_object_get_name(atk));
}

wxString AccessibleDescription(wxWindow* window)
{
    AtkObject* atk = atkOf(window);
    return atk == nullptr ? wxString() : fromAtk(atk_object_get_description(atk));
}

void SetFocusOnClick(wxWindow* window, bool takesFocus)
{
    if (GtkWidget* widget = window == nullptr ? nullptr : window->GetHandle())
        gtk_widget_set_focus_on_click(widget, takesFocus ? TRUE : FALSE);
}

bool FocusOnClick(wxWindow* window)
{
    GtkWidget* widget = window == nullptr ? nullptr : window->GetHandle();
    return widget != nullptr && gtk_widget_get_focus_on_click(widget);
}
