// The problem list as a GTK list box in a scrolled window: an owner-drawn list shows nothing on
// the accessibility bus, GTK's rows do.
#include "creator/problem_list.h"

#include <gtk/gtk.h>

namespace {

GtkWidget* scrolledList(GtkWidget*& list)
{
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    // Lines wrap at the list's width rather than scroll sideways.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    list = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
    gtk_container_add(GTK_CONTAINER(scrolled), list);
    gtk_widget_show_all(scrolled);
    return scrolled;
}

}  // namespace

ProblemList::ProblemList(wxWindow* parent, int height)
{
    Create(parent, wxID_ANY, scrolledList(list_));
    SetName(wxS("problems"));
    SetMinSize(wxSize(-1, height));
    SetInitialSize(wxSize(-1, height));
    atk_object_set_name(gtk_widget_get_accessible(list_), "Problèmes");
}

void ProblemList::Set(const wxArrayString& lines)
{
    lines_ = lines;
    GList* rows = gtk_container_get_children(GTK_CONTAINER(list_));
    for (GList* row = rows; row != nullptr; row = row->next)
        gtk_widget_destroy(GTK_WIDGET(row->data));
    g_list_free(rows);
    for (const wxString& line : lines_) {
        const wxScopedCharBuffer text = line.utf8_str();
        GtkWidget* label = gtk_label_new(text.data());
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_widget_set_margin_start(label, 4);
        gtk_widget_set_margin_end(label, 4);
        GtkWidget* row = gtk_list_box_row_new();
        gtk_container_add(GTK_CONTAINER(row), label);
        // The row is what a screen reader lands on: it carries the line as its name.
        atk_object_set_name(gtk_widget_get_accessible(row), text.data());
        gtk_list_box_insert(GTK_LIST_BOX(list_), row, -1);
        gtk_widget_show_all(row);
    }
}
