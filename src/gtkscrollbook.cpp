/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 *
 * Ostrel is free software: you can redistribute it and/or modify it under the
 * terms of the GNU General Public License as published by the Free Software
 * Foundation, either version 3 of the License, or (at your option) any later
 * version. It is distributed WITHOUT ANY WARRANTY; see the LICENSE file.
 *
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#include "gtkscrollbook.h"

namespace {

// Octal escapes for the UTF-8 bytes of the sign. This string is given to gtk_label_new as plain
// text and to gtk_label_set_markup as markup, so it must read the same in both.
constexpr const char *kClose = "\303\227"; // ×
constexpr const char *kCloseHover = "<u>\303\227</u>";

// The GtkVBox class, saved by class_init so that book_remove and book_destroy can chain up to it.
gpointer parent_class = nullptr;
GdkCursor *hand_cursor = nullptr;
GdkCursor *arrow_cursor = nullptr;

// Brings the header in line with the notebook's page count and current page. It keeps no state of
// its own, so it may be called after any change, and every path that adds, removes or switches
// pages ends up here.
void refresh_header(MoxtelScrollBook *book)
{
    // book_destroy clears this pointer, and from then on there are no pages to count.
    if (book->notebook == nullptr)
        return;
    GtkNotebook *notebook = GTK_NOTEBOOK(book->notebook);
    int count = gtk_notebook_get_n_pages(notebook);
    int index = gtk_notebook_get_current_page(notebook);

    gtk_widget_show(GTK_WIDGET(book));
    if (count < 1) {
        gtk_widget_hide(book->hbox);
        return;
    }
    // Shows everything again first, because an earlier call with one page or none may have hidden
    // parts; the single-page case then hides its own.
    gtk_widget_show_all(book->hbox);
    if (count == 1) {
        gtk_widget_hide(book->label);
        // The parent is the event box made by arrow_box; hiding it takes the clickable area away
        // along with the arrow.
        gtk_widget_hide(gtk_widget_get_parent(book->left_arrow));
        gtk_widget_hide(gtk_widget_get_parent(book->right_arrow));
    }
    // The notebook counts from 0 and the reader from 1: index 1 of 3 pages gives (2/3) with both
    // arrows sensitive, while index 2 greys the right arrow, since 2 + 1 equals the count.
    gchar *counter = g_strdup_printf("<span size='smaller' weight='bold'>(%d/%d)</span>",
                                     index + 1, count);
    gtk_label_set_markup(GTK_LABEL(book->label), counter);
    g_free(counter);
    gtk_widget_set_sensitive(book->left_arrow, index != 0);
    gtk_widget_set_sensitive(book->right_arrow, index + 1 != count);
}

// Runs once the notebook has let a page go, whether through book_remove, the close sign or the
// page's own destruction, so the count read by refresh_header no longer includes it.
void page_removed_cb(GtkContainer *, GtkWidget *widget, gpointer data)
{
    auto *book = MOXTEL_SCROLL_BOOK(data);
    // A page that went by being destroyed leaves the list too.
    book->children = g_list_remove(book->children, widget);
    refresh_header(book);
}

void page_switched_cb(GtkNotebook *, gpointer, guint, gpointer data)
{
    refresh_header(MOXTEL_SCROLL_BOOK(data));
}

gboolean left_press_cb(GtkWidget *, GdkEventButton *event, gpointer data)
{
    auto *book = MOXTEL_SCROLL_BOOK(data);
    // A double click sends an extra GDK_2BUTTON_PRESS besides its two plain presses; testing the
    // type keeps it at two steps instead of three.
    if (event->type == GDK_BUTTON_PRESS && book->notebook != nullptr)
        gtk_notebook_prev_page(GTK_NOTEBOOK(book->notebook));
    return TRUE;
}

gboolean right_press_cb(GtkWidget *, GdkEventButton *event, gpointer data)
{
    auto *book = MOXTEL_SCROLL_BOOK(data);
    if (event->type == GDK_BUTTON_PRESS && book->notebook != nullptr)
        gtk_notebook_next_page(GTK_NOTEBOOK(book->notebook));
    return TRUE;
}

gboolean close_press_cb(GtkWidget *, GdkEventButton *event, gpointer data)
{
    auto *book = MOXTEL_SCROLL_BOOK(data);
    if (event->type != GDK_BUTTON_PRESS || book->notebook == nullptr)
        return FALSE;
    GtkNotebook *notebook = GTK_NOTEBOOK(book->notebook);
    GtkWidget *page = gtk_notebook_get_nth_page(notebook, gtk_notebook_get_current_page(notebook));
    // Destroying the page makes the notebook emit "remove", and page_removed_cb then updates the
    // list and the header. With no pages the current index is -1 and there is nothing to destroy.
    if (page != nullptr)
        gtk_widget_destroy(page);
    return FALSE;
}

// Serves both the enter and the leave signal; the signal data is the label inside the event box,
// not the book.
gboolean close_crossing_cb(GtkWidget *widget, GdkEventCrossing *event, gpointer label)
{
    gboolean enter = event->type == GDK_ENTER_NOTIFY;
    gtk_label_set_markup(GTK_LABEL(label), enter ? kCloseHover : kClose);
    // The cursors are created at the first crossing and then shared by all books.
    if (hand_cursor == nullptr)
        hand_cursor = gdk_cursor_new(GDK_HAND2);
    if (arrow_cursor == nullptr)
        arrow_cursor = gdk_cursor_new(GDK_LEFT_PTR);
    // The event box has no visible window, so this is the window of an ancestor. The arrow must be
    // put back on leaving, or the hand would stay over the rest of that window.
    if (widget->window != nullptr)
        gdk_window_set_cursor(widget->window, enter ? hand_cursor : arrow_cursor);
    return FALSE;
}

// A GtkArrow has no window to receive clicks, so it sits in an event box that does. The box is
// returned for packing, and the arrow is handed back through the pointer because refresh_header
// greys it out.
GtkWidget *arrow_box(GtkArrowType type, GtkWidget **arrow, GCallback press, gpointer book)
{
    GtkWidget *ebox = gtk_event_box_new();
    *arrow = gtk_arrow_new(type, GTK_SHADOW_NONE);
    gtk_container_add(GTK_CONTAINER(ebox), *arrow);
    g_signal_connect(ebox, "button-press-event", press, book);
    return ebox;
}

// Makes gtk_container_add on the book append a notebook page. The book's own header and notebook
// are packed with gtk_box_pack_start, which does not come through here.
void book_add(GtkContainer *container, GtkWidget *widget)
{
    g_return_if_fail(GTK_IS_WIDGET (widget));
    g_return_if_fail(widget->parent == NULL);
    auto *book = MOXTEL_SCROLL_BOOK(container);
    book->children = g_list_append(book->children, widget);
    // GtkNotebook skips hidden children when stepping between pages, so the page is shown before
    // it goes in.
    gtk_widget_show(widget);
    gtk_notebook_append_page(GTK_NOTEBOOK(book->notebook), widget, nullptr);
    // Appending to a notebook that has pages does not switch page, so no signal would turn (1/1)
    // into (1/2).
    refresh_header(book);
}

void book_remove(GtkContainer *container, GtkWidget *widget)
{
    g_return_if_fail(GTK_IS_WIDGET(widget));
    auto *book = MOXTEL_SCROLL_BOOK(container);
    // The header and the notebook are the box's own children: the box lets them go.
    if (widget->parent == GTK_WIDGET(container)) {
        GTK_CONTAINER_CLASS(parent_class)->remove(container, widget);
        return;
    }
    // The notebook's "remove" signal makes page_removed_cb take the widget off the list again;
    // g_list_remove leaves the list unchanged when the widget is not found.
    book->children = g_list_remove(book->children, widget);
    if (book->notebook != nullptr && widget->parent == book->notebook)
        gtk_container_remove(GTK_CONTAINER(book->notebook), widget);
}

// Plain iteration reports no children, so gtk_widget_show_all on the book does not reach the
// header and bring back parts that refresh_header hid. The toolkit's internal walks still get both
// children; either may be null during construction or destruction.
void book_forall(GtkContainer *container, gboolean include_internals, GtkCallback callback,
                 gpointer data)
{
    if (!include_internals)
        return;
    auto *book = MOXTEL_SCROLL_BOOK(container);
    if (book->hbox != nullptr)
        callback(book->hbox, data);
    if (book->notebook != nullptr)
        callback(book->notebook, data);
}

// The toolkit destroys only what forall reports without internals, which is nothing here:
// the header and the notebook, with the pages' own destroy handlers, go here.
void book_destroy(GtkObject *object)
{
    auto *book = MOXTEL_SCROLL_BOOK(object);
    if (GtkWidget *notebook = book->notebook) {
        // Disconnected first, so that the pages going down with the notebook do not call back into
        // a book being torn down.
        g_signal_handlers_disconnect_by_data(notebook, book);
        // Cleared before the destroy call, so code reached from it sees no notebook, and a
        // repeated "destroy" on the book skips this step.
        book->notebook = nullptr;
        gtk_widget_destroy(notebook);
    }
    if (GtkWidget *hbox = book->hbox) {
        book->hbox = nullptr;
        gtk_widget_destroy(hbox);
    }
    // Frees the list nodes only; the pages were the notebook's children.
    g_list_free(book->children);
    book->children = nullptr;
    GTK_OBJECT_CLASS(parent_class)->destroy(object);
}

void class_init(gpointer klass, gpointer)
{
    parent_class = g_type_class_peek_parent(klass);
    GTK_OBJECT_CLASS(klass)->destroy = book_destroy;
    GtkContainerClass *container_class = GTK_CONTAINER_CLASS(klass);
    container_class->add = book_add;
    container_class->remove = book_remove;
    container_class->forall = book_forall;
}

void instance_init(GTypeInstance *instance, gpointer)
{
    auto *book = MOXTEL_SCROLL_BOOK(instance);
    book->hbox = gtk_hbox_new(FALSE, 0);

    gtk_box_pack_start(GTK_BOX(book->hbox),
                       arrow_box(GTK_ARROW_LEFT, &book->left_arrow, G_CALLBACK(left_press_cb), book),
                       FALSE, FALSE, 0);
    book->label = gtk_label_new(nullptr);
    gtk_box_pack_start(GTK_BOX(book->hbox), book->label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(book->hbox),
                       arrow_box(GTK_ARROW_RIGHT, &book->right_arrow, G_CALLBACK(right_press_cb),
                                 book),
                       FALSE, FALSE, 0);

    GtkWidget *close_box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(close_box), FALSE);
    // Requested before the box is realized, when its event window gets its mask.
    gtk_widget_add_events(close_box, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    GtkWidget *close = gtk_label_new(kClose);
    gtk_container_add(GTK_CONTAINER(close_box), close);
    g_signal_connect(close_box, "button-press-event", G_CALLBACK(close_press_cb), book);
    g_signal_connect(close_box, "enter-notify-event", G_CALLBACK(close_crossing_cb), close);
    g_signal_connect(close_box, "leave-notify-event", G_CALLBACK(close_crossing_cb), close);
    gtk_box_pack_end(GTK_BOX(book->hbox), close_box, FALSE, FALSE, 0);

    gtk_box_pack_start(GTK_BOX(book), book->hbox, FALSE, FALSE, 0);

    book->notebook = gtk_notebook_new();
    gtk_notebook_set_show_tabs(GTK_NOTEBOOK(book->notebook), FALSE);
    gtk_notebook_set_show_border(GTK_NOTEBOOK(book->notebook), FALSE);
    gtk_box_pack_start(GTK_BOX(book), book->notebook, TRUE, TRUE, 0);
    gtk_widget_show(book->notebook);
    g_signal_connect_after(book->notebook, "remove", G_CALLBACK(page_removed_cb), book);
    // Connected after the default handler, which is what changes the current page; earlier, a move
    // from page 1 to 2 of 3 would still read (1/3).
    g_signal_connect_after(book->notebook, "switch-page", G_CALLBACK(page_switched_cb), book);
    // With no pages yet, this shows the book but hides its header.
    refresh_header(book);
}

} // namespace

extern "C" {

// Registers the type at the first call; g_once_init_enter lets one thread do it while others wait
// for the result.
GType moxtel_scroll_book_get_type(void)
{
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        static const GTypeInfo info = {sizeof(MoxtelScrollBookClass),
                                       nullptr,
                                       nullptr,
                                       class_init,
                                       nullptr,
                                       nullptr,
                                       sizeof(MoxtelScrollBook),
                                       0,
                                       instance_init,
                                       nullptr};
        g_once_init_leave(&type, g_type_register_static(GTK_TYPE_VBOX, "MoxtelScrollBook", &info,
                                                        static_cast<GTypeFlags>(0)));
    }
    return type;
}

// The new widget carries a floating reference, which the container it is added to takes over.
GtkWidget *moxtel_scroll_book_new(void)
{
    return GTK_WIDGET(g_object_new(MOXTEL_TYPE_SCROLL_BOOK, NULL));
}

} // extern "C"
