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

/* The form dialog: a core field set shown as a table per group, every value kept in the
 * core's fields while the member types. */

#include <glib/gi18n-lib.h>

#include <stdlib.h>
#include <string.h>

#include "gtkrequest-private.h"
#include "gtkrequest.h"
#include "gtkutils.h"
#include "gtkutils_accounts.h"

namespace {

using FieldsCb = void (*)(void *, CorvaxRequestFields *);

// Asks the core about the whole form, so it must run after the changed value has been stored in
// its field. Before the OK button exists it does nothing.
void update_ok_sensitivity(MoxtelRequestData *data)
{
    if (data->ok_button != nullptr)
        gtk_widget_set_sensitive(data->ok_button, corvax_request_fields_all_required_filled(
                                                      data->multifield.fields));
}

// Climbs from a field through its group to the field set, whose ui data is the record. This works
// during building too, because moxtel_request_fields sets that link before it makes any widget.
MoxtelRequestData *data_of(CorvaxRequestField *field)
{
    CorvaxRequestFieldGroup *group = corvax_request_field_get_group(field);
    CorvaxRequestFields *fields = corvax_request_field_group_get_fields_list(group);
    return static_cast<MoxtelRequestData *>(corvax_request_fields_get_ui_data(fields));
}

void store_entry_text(GtkEntry *entry, CorvaxRequestField *field)
{
    const char *text = gtk_entry_get_text(entry);
    // strtol takes the leading digits and drops the rest: "12abc" is stored as 12, while an empty
    // or wordy entry is stored as 0.
    if (corvax_request_field_get_type(field) == CORVAX_REQUEST_FIELD_INTEGER)
        corvax_request_field_int_set_value(field, int(strtol(text, nullptr, 10)));
    else
        corvax_request_field_string_set_value(field, *text == '\0' ? nullptr : text);
}

// Optional entries reach the core through this handler alone, when the focus leaves them. FALSE
// lets GTK go on with its own focus handling.
gboolean entry_focus_out_cb(GtkWidget *entry, GdkEventFocus *, CorvaxRequestField *field)
{
    store_entry_text(GTK_ENTRY(entry), field);
    return FALSE;
}

// A required entry is stored at every change instead of waiting for the focus to leave, so the OK
// button follows the typing. The store has to come before the check.
void required_entry_changed_cb(GtkEntry *entry, CorvaxRequestField *field)
{
    store_entry_text(entry, field);
    update_ok_sensitivity(data_of(field));
}

// Returns a new string that the caller frees.
gchar *text_view_text(GtkTextBuffer *buffer)
{
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    return gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
}

// The multiline form of store_entry_text, with the same rule that empty text becomes null.
void store_text_view(GtkTextBuffer *buffer, CorvaxRequestField *field)
{
    gchar *text = text_view_text(buffer);
    corvax_request_field_string_set_value(field, *text == '\0' ? nullptr : text);
    g_free(text);
}

gboolean text_view_focus_out_cb(GtkWidget *view, GdkEventFocus *, CorvaxRequestField *field)
{
    store_text_view(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), field);
    return FALSE;
}

// Connected to the buffer, not the view, because the buffer is what reports changes of the text.
void required_text_changed_cb(GtkTextBuffer *buffer, CorvaxRequestField *field)
{
    store_text_view(buffer, field);
    update_ok_sensitivity(data_of(field));
}

// The account menu a completing name entry works with: the group's first visible account
// field meant for it, made now when it has no widget yet.
GtkWidget *linked_account_menu(CorvaxRequestField *field);

// Called before the default text is set, so for a required field that text already passes through
// the changed handler and reaches the core while the form is being built.
void setup_entry_field(GtkWidget *entry, CorvaxRequestField *field)
{
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    if (corvax_request_field_is_required(field))
        g_signal_connect(entry, "changed", G_CALLBACK(required_entry_changed_cb), field);
    const char *hint = corvax_request_field_get_type_hint(field);
    // The prefix test admits both "screenname" and "screenname-all"; only the exact second form
    // passes TRUE to the filter. linked_account_menu may return null when the group has no fitting
    // account field.
    if (hint != nullptr && g_str_has_prefix(hint, "screenname"))
        moxtel_setup_screenname_autocomplete_with_filter(
            entry, linked_account_menu(field), moxtel_screenname_autocomplete_default_filter,
            GINT_TO_POINTER(strcmp(hint, "screenname-all") == 0));
}

// For multiline text the scrolled window is returned, not the view inside it, so the field's ui
// data is then the outer widget. The handlers stay connected to the view and its buffer.
GtkWidget *create_string_field(CorvaxRequestField *field)
{
    const char *value = corvax_request_field_string_get_default_value(field);
    gboolean editable = corvax_request_field_string_is_editable(field);
    if (corvax_request_field_string_is_multiline(field)) {
        GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_NEVER,
                                       GTK_POLICY_ALWAYS);
        gtk_widget_set_size_request(sw, -1, 75);
        GtkWidget *view = gtk_text_view_new();
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
        if (moxtel_request_pref_bool("/moxtel/conversations/spellcheck", TRUE))
            moxtel_setup_gtkspell(GTK_TEXT_VIEW(view));
        gtk_container_add(GTK_CONTAINER(sw), view);
        // The form is shown widget by widget, and add_group shows only the outer widget it gets,
        // so the inner view is shown here.
        gtk_widget_show(view);
        GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
        // Set before the changed handler is connected, so unlike in the one-line entry the default
        // is not written back to the field.
        if (value != nullptr)
            gtk_text_buffer_set_text(buffer, value, -1);
        gtk_text_view_set_editable(GTK_TEXT_VIEW(view), editable);
        g_signal_connect(view, "focus-out-event", G_CALLBACK(text_view_focus_out_cb), field);
        if (corvax_request_field_is_required(field))
            g_signal_connect(buffer, "changed", G_CALLBACK(required_text_changed_cb), field);
        return sw;
    }
    GtkWidget *entry = gtk_entry_new();
    setup_entry_field(entry, field);
    if (value != nullptr)
        gtk_entry_set_text(GTK_ENTRY(entry), value);
    if (corvax_request_field_string_is_masked(field))
        moxtel_request_mask_entry(GTK_ENTRY(entry));
    gtk_editable_set_editable(GTK_EDITABLE(entry), editable);
    g_signal_connect(entry, "focus-out-event", G_CALLBACK(entry_focus_out_cb), field);
    return entry;
}

// A default of 0 leaves the entry blank, and store_entry_text reads a blank entry as 0 again, so
// the value survives untouched. A default of -5 shows as "-5".
GtkWidget *create_int_field(CorvaxRequestField *field)
{
    GtkWidget *entry = gtk_entry_new();
    setup_entry_field(entry, field);
    int value = corvax_request_field_int_get_default_value(field);
    if (value != 0) {
        gchar *text = g_strdup_printf("%d", value);
        gtk_entry_set_text(GTK_ENTRY(entry), text);
        g_free(text);
    }
    g_signal_connect(entry, "focus-out-event", G_CALLBACK(entry_focus_out_cb), field);
    return entry;
}

// Stored at once, so a check box needs no focus change to hand over its state.
void bool_toggled_cb(GtkToggleButton *button, CorvaxRequestField *field)
{
    corvax_request_field_bool_set_value(field, gtk_toggle_button_get_active(button));
}

GtkWidget *create_bool_field(CorvaxRequestField *field)
{
    // The label is part of the check box, which is why add_group makes no separate label for this
    // type. A plain label keeps its underscores; otherwise an underscore marks the mnemonic.
    const char *label = corvax_request_field_get_label(field);
    GtkWidget *check = corvax_request_field_get_label_plain(field)
                           ? gtk_check_button_new_with_label(label)
                           : gtk_check_button_new_with_mnemonic(label);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check),
                                 corvax_request_field_bool_get_default_value(field));
    // Connected after the default is set, so the first state does not count as a change.
    g_signal_connect(check, "toggled", G_CALLBACK(bool_toggled_cb), field);
    return check;
}

void combo_changed_cb(GtkComboBox *combo, CorvaxRequestField *field)
{
    // The value is the position in the label list, or -1 when nothing is selected.
    corvax_request_field_choice_set_value(field, gtk_combo_box_get_active(combo));
}

void radio_toggled_cb(GtkToggleButton *button, CorvaxRequestField *field)
{
    // Choosing another radio button fires this twice, once for the button going off and once for
    // the one going on; only the second carries the new value.
    if (!gtk_toggle_button_get_active(button))
        return;
    corvax_request_field_choice_set_value(
        field, GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "position")));
}

// The number of labels picks the form: six or more give a drop-down list, exactly two give radio
// buttons side by side, other counts give them stacked. All forms store the zero-based position,
// not the text.
GtkWidget *create_choice_field(CorvaxRequestField *field)
{
    GList *labels = corvax_request_field_choice_get_labels(field);
    guint count = g_list_length(labels);
    int def = corvax_request_field_choice_get_default_value(field);
    if (count >= 6) {
        GtkWidget *combo = gtk_combo_box_new_text();
        for (GList *l = labels; l != nullptr; l = l->next)
            gtk_combo_box_append_text(GTK_COMBO_BOX(combo), static_cast<const char *>(l->data));
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), def);
        g_signal_connect(combo, "changed", G_CALLBACK(combo_changed_cb), field);
        return combo;
    }
    GtkWidget *box = count == 2 ? gtk_hbox_new(FALSE, 6) : gtk_vbox_new(FALSE, 6);
    GtkWidget *first = nullptr;
    int i = 0;
    for (GList *l = labels; l != nullptr; l = l->next, i++) {
        GtkWidget *radio = gtk_radio_button_new_with_label_from_widget(
            first != nullptr ? GTK_RADIO_BUTTON(first) : nullptr,
            static_cast<const char *>(l->data));
        if (first == nullptr)
            first = radio;
        // Kept on the button so that one handler can serve the whole group.
        g_object_set_data(G_OBJECT(radio), "position", GINT_TO_POINTER(i));
        // A default outside the list matches no position, and GTK then leaves the first button
        // active.
        if (i == def)
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio), TRUE);
        gtk_box_pack_start(GTK_BOX(box), radio, TRUE, TRUE, 0);
        gtk_widget_show(radio);
        // The default button is not connected yet when it is made active. The first button may be,
        // but it is going off, which radio_toggled_cb ignores.
        g_signal_connect(radio, "toggled", G_CALLBACK(radio_toggled_cb), field);
    }
    return box;
}

// Rebuilds the core's selection from nothing on each change rather than tracking single rows.
// Without the clearing, rows that were deselected would stay selected in the field.
void list_selection_cb(GtkTreeSelection *selection, CorvaxRequestField *field)
{
    corvax_request_field_list_clear_selected(field);
    GtkTreeModel *model = nullptr;
    GList *rows = gtk_tree_selection_get_selected_rows(selection, &model);
    for (GList *l = rows; l != nullptr; l = l->next) {
        GtkTreeIter iter;
        if (!gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath *>(l->data)))
            continue;
        gchar *text = nullptr;
        // Column 1 is the item text, by which the core knows its items. The model hands out a
        // copy, hence the g_free.
        gtk_tree_model_get(model, &iter, 1, &text, -1);
        if (text != nullptr)
            corvax_request_field_list_add_selected(field, text);
        g_free(text);
    }
    // The selected paths are owned by the caller, so they are freed along with the list.
    g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
}

// Column 0 holds the item's data pointer, column 1 its text, and column 2 its picture; the last
// exists only when the field has icons. Code that uses column 2 must therefore stay behind a test
// for icons.
GtkWidget *create_list_field(CorvaxRequestField *field)
{
    GList *icons = corvax_request_field_list_get_icons(field);
    GtkListStore *store = icons != nullptr
                              ? gtk_list_store_new(3, G_TYPE_POINTER, G_TYPE_STRING, GDK_TYPE_PIXBUF)
                              : gtk_list_store_new(2, G_TYPE_POINTER, G_TYPE_STRING);
    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    // The view keeps its own reference, so the store lives exactly as long as the view needs it;
    // the local pointer stays usable while the view exists.
    g_object_unref(store);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    // Must be set before the default rows are selected, since in single mode each selected row
    // would replace the one before.
    if (corvax_request_field_list_get_multi_select(field))
        gtk_tree_selection_set_mode(sel, GTK_SELECTION_MULTIPLE);

    GtkTreeViewColumn *column = gtk_tree_view_column_new();
    gtk_tree_view_insert_column(GTK_TREE_VIEW(view), column, -1);
    if (icons != nullptr) {
        GtkCellRenderer *pix = gtk_cell_renderer_pixbuf_new();
        gtk_tree_view_column_pack_start(column, pix, FALSE);
        gtk_tree_view_column_add_attribute(column, pix, "pixbuf", 2);
        gtk_widget_set_size_request(view, 200, 400);
    }
    GtkCellRenderer *text = gtk_cell_renderer_text_new();
    gtk_tree_view_column_pack_start(column, text, TRUE);
    gtk_tree_view_column_add_attribute(column, text, "text", 1);

    // Icons run in parallel with the items, one step for each item. The list may be shorter, and
    // the remaining rows then have no picture.
    GList *icon = icons;
    for (GList *l = corvax_request_field_list_get_items(field); l != nullptr; l = l->next) {
        auto *item = static_cast<const char *>(l->data);
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, 0, corvax_request_field_list_get_data(field, item), 1,
                           item, -1);
        if (icon != nullptr) {
            if (icon->data != nullptr) {
                GdkPixbuf *pixbuf =
                    gdk_pixbuf_new_from_file(static_cast<const char *>(icon->data), nullptr);
                // A file that cannot be loaded leaves its row without a picture, but the icon list
                // still moves on, so later rows keep their own.
                if (pixbuf != nullptr) {
                    gtk_list_store_set(store, &iter, 2, pixbuf, -1);
                    g_object_unref(pixbuf);
                }
            }
            icon = icon->next;
        }
        if (corvax_request_field_list_is_selected(field, item))
            gtk_tree_selection_select_iter(sel, &iter);
    }
    // Connected only after the rows are selected. Were A and C preselected and the handler already
    // active, selecting A would reset the field to A alone, and the loop would no longer find C
    // selected.
    g_signal_connect(sel, "changed", G_CALLBACK(list_selection_cb), field);

    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(sw), view);
    gtk_widget_show(view);
    return sw;
}

// Decodes the field's bytes and scales the result. Unreadable data or a size of zero gives an
// empty image widget, so the table row is still filled.
GtkWidget *create_image_field(CorvaxRequestField *field)
{
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    GtkWidget *widget = nullptr;
    if (gdk_pixbuf_loader_write(loader,
                                reinterpret_cast<const guchar *>(
                                    corvax_request_field_image_get_buffer(field)),
                                corvax_request_field_image_get_size(field), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        // Belongs to the loader, so it is used only before the loader is released.
        GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        // The scale is cut to a whole number before multiplying: a width of 32 with a scale of 2
        // gives 64, and a scale below 1 gives 0, which skips the scaling.
        int w = gdk_pixbuf_get_width(pixbuf) * int(corvax_request_field_image_get_scale_x(field));
        int h = gdk_pixbuf_get_height(pixbuf) * int(corvax_request_field_image_get_scale_y(field));
        GdkPixbuf *scaled = w > 0 && h > 0
                                ? gdk_pixbuf_scale_simple(pixbuf, w, h, GDK_INTERP_BILINEAR)
                                : nullptr;
        if (scaled != nullptr) {
            widget = gtk_image_new_from_pixbuf(scaled);
            g_object_unref(scaled);
        }
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return widget != nullptr ? widget : gtk_image_new();
}

// Stores the choice first and then rechecks the form, because a required account can be what the
// OK button is waiting for.
void account_chosen_cb(GtkWidget *, CorvaxAccount *account, CorvaxRequestField *field)
{
    corvax_request_field_account_set_value(field, account);
    MoxtelRequestData *data = data_of(field);
    if (data != nullptr)
        update_ok_sensitivity(data);
}

// The field goes along as user data and comes back as the last argument of account_chosen_cb.
GtkWidget *create_account_field(CorvaxRequestField *field)
{
    return moxtel_account_option_menu_new(
        corvax_request_field_account_get_default_value(field),
        corvax_request_field_account_get_show_all(field), G_CALLBACK(account_chosen_cb),
        corvax_request_field_account_get_filter(field), field);
}

GtkWidget *linked_account_menu(CorvaxRequestField *field)
{
    CorvaxRequestFieldGroup *group = corvax_request_field_get_group(field);
    for (GList *l = corvax_request_field_group_get_fields(group); l != nullptr; l = l->next) {
        auto *other = static_cast<CorvaxRequestField *>(l->data);
        const char *hint = corvax_request_field_get_type_hint(other);
        // Hidden fields are passed over because add_group places no widget for them. The null test
        // has to stand before strcmp.
        if (corvax_request_field_get_type(other) != CORVAX_REQUEST_FIELD_ACCOUNT ||
            !corvax_request_field_is_visible(other) || hint == nullptr ||
            strcmp(hint, "account") != 0)
            continue;
        auto *menu = static_cast<GtkWidget *>(corvax_request_field_get_ui_data(other));
        if (menu == nullptr) {
            menu = create_account_field(other);
            // Remembering the menu on its field makes add_group place this very widget later
            // instead of making a second one. The completion and the visible menu are thus the
            // same, whichever of the two fields comes first in the group.
            corvax_request_field_set_ui_data(other, menu);
        }
        return menu;
    }
    return nullptr;
}

GtkWidget *create_field_widget(CorvaxRequestField *field)
{
    switch (corvax_request_field_get_type(field)) {
    case CORVAX_REQUEST_FIELD_STRING:
        return create_string_field(field);
    case CORVAX_REQUEST_FIELD_INTEGER:
        return create_int_field(field);
    case CORVAX_REQUEST_FIELD_BOOLEAN:
        return create_bool_field(field);
    case CORVAX_REQUEST_FIELD_CHOICE:
        return create_choice_field(field);
    case CORVAX_REQUEST_FIELD_LIST:
        return create_list_field(field);
    case CORVAX_REQUEST_FIELD_IMAGE:
        return create_image_field(field);
    case CORVAX_REQUEST_FIELD_ACCOUNT:
        return create_account_field(field);
    // Label fields end here: they have no widget, and add_group shows just their label.
    default:
        return nullptr;
    }
}

// Fields whose label stands on a row of its own, above the widget.
bool label_above(CorvaxRequestField *field)
{
    // Both passes of add_group depend on this test, for counting rows and for placing labels, so a
    // new type added here also needs a fitting column span there.
    CorvaxRequestFieldType type = corvax_request_field_get_type(field);
    return type == CORVAX_REQUEST_FIELD_LIST || type == CORVAX_REQUEST_FIELD_LABEL ||
           (type == CORVAX_REQUEST_FIELD_STRING && corvax_request_field_string_is_multiline(field));
}

// The field's label: escaped, ending in ":", with its mnemonic only when the program made
// it (a label that came from a server is shown as it is).
GtkWidget *field_label(CorvaxRequestField *field)
{
    const char *text = corvax_request_field_get_label(field);
    // "Name" becomes "Name:", while "Name:" is kept. The label must not be null, which add_group
    // checks before it calls.
    gchar *with_colon = g_str_has_suffix(text, ":") ? g_strdup(text) : g_strconcat(text, ":", NULL);
    GtkWidget *label = gtk_label_new(nullptr);
    if (corvax_request_field_get_label_plain(field)) {
        gtk_label_set_text(GTK_LABEL(label), with_colon);
    } else {
        // The call below reads markup, so characters such as an ampersand must be escaped;
        // underscores pass through and still mark the mnemonic.
        gchar *escaped = g_markup_escape_text(with_colon, -1);
        gtk_label_set_markup_with_mnemonic(GTK_LABEL(label), escaped);
        g_free(escaped);
    }
    g_free(with_colon);
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
    return label;
}

// Works in two passes over the same visible fields: the first counts the table rows, the second
// fills them. sg is shared by all groups, which gives their labels one common width even though
// each group has its own table.
void add_group(GtkWidget *box, CorvaxRequestFieldGroup *group, GtkSizeGroup *sg)
{
    // Without a title the table goes straight into the box, with no frame around it.
    GtkWidget *frame = box;
    const char *title = corvax_request_field_group_get_title(group);
    if (title != nullptr) {
        gchar *escaped = g_markup_escape_text(title, -1);
        frame = moxtel_make_frame(box, escaped);
        g_free(escaped);
    }

    guint rows = 0;
    for (GList *l = corvax_request_field_group_get_fields(group); l != nullptr; l = l->next) {
        auto *field = static_cast<CorvaxRequestField *>(l->data);
        if (!corvax_request_field_is_visible(field))
            continue;
        bool own_label = corvax_request_field_get_type(field) != CORVAX_REQUEST_FIELD_BOOLEAN &&
                         corvax_request_field_get_label(field) != nullptr;
        // A label above its widget needs a second row. An entry, a labelled list and a check box
        // make 1 + 2 + 1 = 4 rows.
        rows += own_label && label_above(field) ? 2 : 1;
    }
    // A group with no visible field still gets one row, the least a table can have.
    GtkWidget *table = gtk_table_new(MAX(rows, 1u), 2, FALSE);
    gtk_table_set_row_spacings(GTK_TABLE(table), 6);
    gtk_table_set_col_spacings(GTK_TABLE(table), 6);
    gtk_container_add(GTK_CONTAINER(frame), table);
    gtk_widget_show(table);

    guint row = 0;
    for (GList *l = corvax_request_field_group_get_fields(group); l != nullptr; l = l->next) {
        auto *field = static_cast<CorvaxRequestField *>(l->data);
        if (!corvax_request_field_is_visible(field))
            continue;
        CorvaxRequestFieldType type = corvax_request_field_get_type(field);
        GtkWidget *label = nullptr;
        if (type != CORVAX_REQUEST_FIELD_BOOLEAN && corvax_request_field_get_label(field)) {
            label = field_label(field);
            gtk_size_group_add_widget(sg, label);
            if (label_above(field)) {
                // The label spans both columns, and the extra step moves the widget to the row
                // below it.
                gtk_table_attach_defaults(GTK_TABLE(table), label, 0, 2, row, row + 1);
                row++;
            } else {
                gtk_table_attach_defaults(GTK_TABLE(table), label, 0, 1, row, row + 1);
            }
            gtk_widget_show(label);
        }

        // Set already when a name entry earlier in the form asked linked_account_menu for this
        // field's widget.
        auto *widget = static_cast<GtkWidget *>(corvax_request_field_get_ui_data(field));
        if (widget == nullptr)
            widget = create_field_widget(field);
        if (widget != nullptr) {
            if (label != nullptr)
                gtk_label_set_mnemonic_widget(GTK_LABEL(label), widget);
            // Columns by default: label in 0, widget in 1. Lists and multiline text use the full
            // width because their label stands above; a check box starts in the label column.
            guint left = 1, right = 2;
            if (type == CORVAX_REQUEST_FIELD_LIST ||
                (type == CORVAX_REQUEST_FIELD_STRING &&
                 corvax_request_field_string_is_multiline(field))) {
                left = 0;
            } else if (type == CORVAX_REQUEST_FIELD_BOOLEAN) {
                left = 0;
                right = 1;
            }
            gtk_table_attach(GTK_TABLE(table), widget, left, right, row, row + 1,
                             GtkAttachOptions(GTK_FILL | GTK_EXPAND),
                             GtkAttachOptions(GTK_FILL | GTK_EXPAND), 5, 0);
            gtk_widget_show(widget);
            corvax_request_field_set_ui_data(field, widget);
        }
        // Taken even when there was no widget, which matches the count made above: a label field
        // uses its label row and this empty one.
        row++;
    }
}

void ok_clicked_cb(GtkWidget *button, MoxtelRequestData *data)
{
    // Begun before the focus moves, because the handlers that run from here on and the callback
    // all need the record alive.
    moxtel_request_answer_begin(data);
    // The entry being edited hands its text to its field when it loses the focus.
    if (!GTK_WIDGET_HAS_FOCUS(button))
        gtk_widget_grab_focus(button);
    // Runs after the focus change, so the fields hold the last edit. They stay valid only until
    // the answer ends, since freeing the record destroys them.
    if (data->cbs[0] != nullptr)
        reinterpret_cast<FieldsCb>(data->cbs[0])(data->user_data, data->multifield.fields);
    moxtel_request_answer_end(data, CORVAX_REQUEST_FIELDS);
}

// The callback gets the field set here too, with whatever was stored so far. The widget argument
// is unused, which lets delete_cb pass null.
void cancel_clicked_cb(GtkWidget *, MoxtelRequestData *data)
{
    moxtel_request_answer_begin(data);
    if (data->cbs[1] != nullptr)
        reinterpret_cast<FieldsCb>(data->cbs[1])(data->user_data, data->multifield.fields);
    moxtel_request_answer_end(data, CORVAX_REQUEST_FIELDS);
}

// Closing the window counts as cancel. TRUE stops GTK from destroying the window itself, since
// ending the answer has already dealt with it.
gboolean delete_cb(GtkWidget *, GdkEvent *, MoxtelRequestData *data)
{
    cancel_clicked_cb(nullptr, data);
    return TRUE;
}

} // namespace

// Takes over the field set: from here on the record owns it and destroys it when the request is
// closed. The form is built in full before it is shown, and the record is returned as its handle.
void *moxtel_request_fields(const char *, const char *primary, const char *secondary,
                            CorvaxRequestFields *fields, const char *ok_text, GCallback ok_cb,
                            const char *cancel_text, GCallback cancel_cb, CorvaxAccount *account,
                            const char *, CorvaxConversation *, void *user_data)
{
    MoxtelRequestData *data = moxtel_request_data_new(CORVAX_REQUEST_FIELDS, user_data, 2);
    data->multifield.fields = fields;
    // Needed before any field widget is made, because data_of finds the record through this link
    // while default texts are being filled in.
    corvax_request_fields_set_ui_data(fields, data);
    data->cbs[0] = ok_cb;
    data->cbs[1] = cancel_cb;

    // The window is always titled with the program's name.
    GtkWidget *win = moxtel_create_dialog(_("Ostrel"), 12, "multifield", TRUE);
    data->dialog = win;
    // Does for this window what keep_dialog does for the others, so forget_dialog can drop it in
    // the same way.
    g_object_add_weak_pointer(G_OBJECT(win), reinterpret_cast<gpointer *>(&data->dialog));
    g_signal_connect(win, "delete-event", G_CALLBACK(delete_cb), data);

    GtkWidget *hbox = gtk_hbox_new(FALSE, 12);
    gtk_container_add(GTK_CONTAINER(moxtel_dialog_get_vbox(GTK_DIALOG(win))), hbox);
    gtk_widget_show(hbox);
    GtkWidget *img = moxtel_request_question_image();
    gtk_misc_set_alignment(GTK_MISC(img), 0, 0);
    gtk_box_pack_start(GTK_BOX(hbox), img, FALSE, FALSE, 0);
    gtk_widget_show(img);
    moxtel_widget_decorate_account(hbox, account);

    GtkWidget *button = moxtel_dialog_add_button(
        GTK_DIALOG(win), moxtel_request_text_to_stock(cancel_text), G_CALLBACK(cancel_clicked_cb),
        data);
    GTK_WIDGET_SET_FLAGS(button, GTK_CAN_DEFAULT);
    button = moxtel_dialog_add_button(GTK_DIALOG(win), moxtel_request_text_to_stock(ok_text),
                                      G_CALLBACK(ok_clicked_cb), data);
    // Stored before the groups are added: default text in a required entry fires its changed
    // handler during the build, and that handler already updates this button.
    data->ok_button = button;
    GTK_WIDGET_SET_FLAGS(button, GTK_CAN_DEFAULT);
    // Entries that activate the default press this button on Enter, and ok_clicked_cb then fetches
    // the text still being edited.
    gtk_window_set_default(GTK_WINDOW(win), button);

    GtkWidget *vbox = gtk_vbox_new(FALSE, 12);
    gtk_box_pack_start(GTK_BOX(hbox), vbox, TRUE, TRUE, 0);
    gtk_widget_show(vbox);

    if (primary != nullptr) {
        // The two texts get labels of their own here, so sep has no part: the primary text stays
        // fixed above while the secondary one goes into the part that may scroll.
        GtkWidget *label = moxtel_request_question_label(primary, nullptr, "", FALSE);
        gtk_box_pack_start(GTK_BOX(vbox), label, FALSE, FALSE, 0);
        gtk_widget_show(label);
    }

    // Counts hidden fields as well, so a form can get the scrolling area although fewer fields are
    // visible.
    guint total = 0;
    for (GList *g = corvax_request_fields_get_groups(fields); g != nullptr; g = g->next)
        total += g_list_length(corvax_request_field_group_get_fields(
            static_cast<CorvaxRequestFieldGroup *>(g->data)));

    GtkWidget *vbox2 = vbox;
    // Two groups of 4 and 6 fields reach the limit of 10 and scroll inside an area 200 pixels
    // high; with 9 fields, vbox2 stays the plain box.
    if (total >= 10) {
        GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_NEVER,
                                       GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_NONE);
        gtk_widget_set_size_request(sw, -1, 200);
        gtk_box_pack_start(GTK_BOX(vbox), sw, TRUE, TRUE, 0);
        gtk_widget_show(sw);
        // Boxes cannot scroll by themselves, so the viewport stands between them and the scrolled
        // window. The nested boxes add a margin of 6 on each side.
        GtkWidget *viewport = gtk_viewport_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(sw), viewport);
        gtk_widget_show(viewport);
        GtkWidget *hbox2 = gtk_hbox_new(FALSE, 12);
        gtk_container_add(GTK_CONTAINER(viewport), hbox2);
        gtk_widget_show(hbox2);
        GtkWidget *outer = gtk_vbox_new(FALSE, 12);
        gtk_box_pack_start(GTK_BOX(hbox2), outer, TRUE, TRUE, 6);
        gtk_widget_show(outer);
        vbox2 = gtk_vbox_new(FALSE, 12);
        gtk_box_pack_start(GTK_BOX(outer), vbox2, TRUE, TRUE, 6);
        gtk_widget_show(vbox2);
    }

    if (secondary != nullptr) {
        GtkWidget *label = moxtel_request_question_label(nullptr, secondary, "", FALSE);
        gtk_box_pack_start(GTK_BOX(vbox2), label, TRUE, TRUE, 0);
        gtk_widget_show(label);
    }

    GtkSizeGroup *sg = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    for (GList *g = corvax_request_fields_get_groups(fields); g != nullptr; g = g->next)
        add_group(vbox2, static_cast<CorvaxRequestFieldGroup *>(g->data), sg);
    // The labels in the size group keep it alive from here on.
    g_object_unref(sg);

    // Sets the starting state. Not every field reports its default while it is being built, so
    // without this call the button could be enabled with a required field still empty.
    update_ok_sensitivity(data);
    moxtel_auto_parent_window(win);
    gtk_widget_show(win);
    gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_MOUSE);
    return data;
}
