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
/* Smileys in the rich-text view: the shortcut tries, the pictures, the limits on how many a
 * message and a view show, and pictures that arrive as bytes from a peer.
 *
 * A smiley is shared by its owner (a theme or the custom list), by every trie entry that holds
 * it and by every anchor that waits for its picture; each holds a reference, so releasing one
 * never leaves another with a dangling smiley. The owner's release makes it unknown
 * everywhere at once. */

#include <corvax/util.h>

#include <cstring>
#include <vector>

#include "gtkimhtml-private.h"

namespace {

// Finds shortcuts in byte tries, puts their smileys into the text buffer and fills in pictures
// that load later. A smiley is created, associated with a view's keyed or default trie, and then
// found by its shortcut. show_smiley places an anchor that stores the shortcut, so the text
// survives even without a picture. If no picture is ready but a loader exists, the anchor waits on
// the smiley until loader_closed gives it a widget. The view itself carries the counts that limit
// smileys and moving pictures.
constexpr int MAX_SMILEYS_PER_MESSAGE = 30;
constexpr int MAX_SMILEYS_PER_VIEW = 300;
constexpr int MAX_ANIMATIONS = 20;
constexpr int CUSTOM_SIDE = 96;

GtkIMHtmlSmiley *smiley_ref(GtkIMHtmlSmiley *s)
{
    s->refcount++;
    return s;
}

void forget_view(GtkWidget *, gpointer data)
{
    // The smiley may outlive the view. Without this, smiley_unref and gtk_imhtml_smiley_destroy
    // would later follow a dangling pointer.
    static_cast<GtkIMHtmlSmiley *>(data)->imhtml = nullptr;
}

void release_loader(GtkIMHtmlSmiley *s)
{
    if (s->loader == nullptr)
        return;
    // The handlers must go first: closing emits the closed signal, and loader_closed would then
    // release the loader while this function is still using it.
    g_signal_handlers_disconnect_matched(s->loader, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, s);
    // A loader must be closed before it goes; what it held is no longer wanted.
    gdk_pixbuf_loader_close(s->loader, nullptr);
    g_object_unref(s->loader);
    s->loader = nullptr;
}

void release_anchors(GtkIMHtmlSmiley *s);

void smiley_unref(GtkIMHtmlSmiley *s)
{
    // Null is accepted, so an empty trie slot can be passed without a test.
    if (s == nullptr || --s->refcount > 0)
        return;
    // The view's destroy handler holds a bare pointer to this smiley and must not outlast it.
    if (s->imhtml != nullptr)
        g_signal_handlers_disconnect_matched(s->imhtml, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, s);
    release_loader(s);
    if (s->icon != nullptr)
        g_object_unref(s->icon);
    for (GSList *l = s->anchors; l != nullptr; l = l->next)
        g_object_unref(l->data);
    g_slist_free(s->anchors);
    g_free(s->smile);
    g_free(s->file);
    g_free(s->data);
    g_free(s);
}

bool alive(const GtkIMHtmlSmiley *s) { return s != nullptr && !s->destroyed; }

// --- tries ---

GtkSmileyTree *child_for(GtkSmileyTree *node, char c)
{
    // The two arrays run in parallel: the byte at position i of values leads to children[i].
    // Matching is by byte, so a non-ASCII character in a shortcut takes several levels.
    if (node->values == nullptr)
        return nullptr;
    const void *at = memchr(node->values->str, c, node->values->len);
    return at != nullptr ? node->children[static_cast<const char *>(at) - node->values->str] : nullptr;
}

void tree_insert(GtkSmileyTree *tree, GtkIMHtmlSmiley *smiley)
{
    // Each byte of the shortcut is one level, so a two-byte shortcut ends two levels below the
    // root. An empty one is ignored, which keeps the root free of a smiley.
    const char *x = smiley->smile;
    if (x == nullptr || *x == '\0')
        return;
    GtkSmileyTree *t = tree;
    for (; *x != '\0'; x++) {
        GtkSmileyTree *next = child_for(t, *x);
        if (next == nullptr) {
            if (t->values == nullptr)
                t->values = g_string_new(nullptr);
            g_string_append_c(t->values, *x);
            // The byte is appended first, so the length already counts the new child: a third byte
            // grows the array to three and fills children[2].
            t->children = g_renew(GtkSmileyTree *, t->children, t->values->len);
            next = g_new0(GtkSmileyTree, 1);
            t->children[t->values->len - 1] = next;
        }
        t = next;
    }
    // The new reference is taken before the old one is dropped, because both may be the same
    // smiley and this entry might hold its last reference.
    GtkIMHtmlSmiley *old = t->image;
    t->image = smiley_ref(smiley);
    smiley_unref(old);
}

void tree_remove(GtkSmileyTree *tree, GtkIMHtmlSmiley *smiley)
{
    GtkSmileyTree *t = tree;
    for (const char *x = smiley->smile; t != nullptr && x != nullptr && *x != '\0'; x++)
        t = child_for(t, *x);
    // A smiley inserted later under the same shortcut has taken over the entry and must stay. The
    // nodes are kept too, since longer shortcuts may pass through them.
    if (t != nullptr && t != tree && t->image == smiley) {
        t->image = nullptr;
        smiley_unref(smiley);
    }
}

GtkIMHtmlSmiley *tree_lookup(GtkSmileyTree *tree, const char *text)
{
    // The whole text has to be a shortcut here, whereas imhtml_smiley_match accepts one at the
    // start of a longer text.
    GtkSmileyTree *t = tree;
    for (const char *x = text; t != nullptr && *x != '\0'; x++)
        t = child_for(t, *x);
    return t != nullptr && alive(t->image) ? t->image : nullptr;
}

// --- pictures ---

GdkPixbufAnimation *smiley_load(GtkIMHtmlSmiley *s)
{
    // The picture is loaded on first use and then kept. A null result is not remembered, so a file
    // that failed is tried again and a loader still short of data can be asked later.
    if (s->icon != nullptr)
        return s->icon;
    if (s->file != nullptr) {
        s->icon = gdk_pixbuf_animation_new_from_file(s->file, nullptr);
    } else if (s->loader != nullptr) {
        GdkPixbufAnimation *anim = gdk_pixbuf_loader_get_animation(s->loader);
        // The animation belongs to the loader; a reference of its own lets the picture outlive it.
        if (anim != nullptr)
            s->icon = GDK_PIXBUF_ANIMATION(g_object_ref(anim));
    }
    return s->icon;
}

gboolean expose_image(GtkWidget *widget, GdkEventExpose *event, gpointer)
{
    // Draws with GtkImage's own handler. Returning TRUE then ends the emission, so the default
    // handler does not draw a second time.
    GTK_WIDGET_CLASS(g_type_class_peek(GTK_TYPE_IMAGE))->expose_event(widget, event);
    return TRUE;
}

void animation_gone(GtkWidget *widget, gpointer data)
{
    auto *imhtml = GTK_IMHTML(data);
    // GTK can emit destroy more than once for a widget, so the count drops only if the widget was
    // still in the queue.
    if (g_queue_remove(imhtml->animations, widget))
        imhtml->num_animations--;
}

GtkWidget *picture_widget(GtkIMHtml *imhtml, GdkPixbufAnimation *anim)
{
    // Still pictures are neither queued nor counted, so they use up none of the allowance for
    // moving ones.
    if (gdk_pixbuf_animation_is_static_image(anim))
        return gtk_image_new_from_pixbuf(gdk_pixbuf_animation_get_static_image(anim));
    GtkWidget *icon = gtk_image_new_from_animation(anim);
    // With 20 running, the new animation takes the place of the one at the head of the queue and
    // the count stays at 20.
    if (imhtml->num_animations >= MAX_ANIMATIONS) {
        // The oldest stops moving so that a view never runs more than a few.
        auto *oldest = static_cast<GtkWidget *>(g_queue_pop_head(imhtml->animations));
        if (oldest != nullptr) {
            g_signal_handlers_disconnect_by_func(oldest, (gpointer)animation_gone, imhtml);
            GdkPixbufAnimation *a = gtk_image_get_animation(GTK_IMAGE(oldest));
            if (a != nullptr)
                gtk_image_set_from_pixbuf(GTK_IMAGE(oldest), gdk_pixbuf_animation_get_static_image(a));
        }
    } else {
        imhtml->num_animations++;
    }
    g_signal_connect(icon, "destroy", G_CALLBACK(animation_gone), imhtml);
    g_queue_push_tail(imhtml->animations, icon);
    return icon;
}

void set_anchor_texts(GtkTextChildAnchor *anchor, const char *plain)
{
    // The text must not be null, since escaping builds a string_view from it. The serialiser uses
    // the plaintext entry for plain text and writes the htmltext entry unescaped, which is why it
    // is escaped here. Setting a key again frees its earlier copy.
    g_object_set_data_full(G_OBJECT(anchor), "gtkimhtml_plaintext", g_strdup(plain), g_free);
    g_object_set_data_full(G_OBJECT(anchor), "gtkimhtml_tiptext", g_strdup(plain), g_free);
    g_object_set_data_full(G_OBJECT(anchor), "gtkimhtml_htmltext",
                           g_strdup(imhtml_escape(plain).c_str()), g_free);
}

// The view an anchor was made in, for pictures that arrive later.
void remember_view(GtkTextChildAnchor *anchor, GtkIMHtml *imhtml)
{
    // GObject keeps the slot's address and writes null there when the view goes, so the slot needs
    // a fixed place on the heap. If the anchor goes first, the weak pointer has to be withdrawn,
    // or that write would hit freed memory.
    auto **slot = g_new0(GtkIMHtml *, 1);
    *slot = imhtml;
    g_object_add_weak_pointer(G_OBJECT(imhtml), reinterpret_cast<gpointer *>(slot));
    g_object_set_data_full(G_OBJECT(anchor), "gtkimhtml-view", slot, [](gpointer p) {
        auto **s = static_cast<GtkIMHtml **>(p);
        if (*s != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(*s), reinterpret_cast<gpointer *>(s));
        g_free(s);
    });
}

GtkIMHtml *anchor_view(GtkTextChildAnchor *anchor)
{
    // Null covers both an anchor that never waited for a picture and one whose view is gone.
    auto **slot = static_cast<GtkIMHtml **>(g_object_get_data(G_OBJECT(anchor), "gtkimhtml-view"));
    return slot != nullptr ? *slot : nullptr;
}

gboolean custom_smiley_clicked(GtkWidget *widget, GdkEvent *event, gpointer data);

// Shows a known smiley at iter; NULL (nothing inserted) when smileys are not shown here.
GtkTextChildAnchor *show_smiley(GtkIMHtml *imhtml, GtkIMHtmlSmiley *sm, const char *plain,
                                GtkTextIter *iter)
{
    if (!(imhtml->format_functions & GTK_IMHTML_SMILEY))
        return nullptr;
    GdkPixbufAnimation *anim = smiley_load(sm);
    GtkWidget *icon = anim != nullptr ? picture_widget(imhtml, anim) : nullptr;
    const bool custom = (sm->flags & GTK_IMHTML_SMILEY_CUSTOM) != 0;
    GtkWidget *box = nullptr;
    // A GtkImage has no window to receive clicks, so a custom smiley sits in an event box. Until
    // its picture arrives, the box shows the stock missing-image icon.
    if (custom) {
        box = gtk_event_box_new();
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
        gtk_container_add(GTK_CONTAINER(box),
                          icon != nullptr ? icon : gtk_image_new_from_stock(GTK_STOCK_MISSING_IMAGE, GTK_ICON_SIZE_MENU));
    }
    GtkTextChildAnchor *anchor = gtk_text_buffer_create_child_anchor(imhtml->text_buffer, iter);
    // Copies and backspacing give the shortcut back, with or without a picture.
    set_anchor_texts(anchor, plain);
    if (icon != nullptr)
        g_signal_connect(icon, "expose-event", G_CALLBACK(expose_image), nullptr);
    if (icon == nullptr && sm->loader != nullptr) {
        // The picture comes later; the anchor waits for it.
        sm->anchors = g_slist_prepend(sm->anchors, g_object_ref(anchor));
        smiley_ref(sm);
        remember_view(anchor, imhtml);
    }
    GtkWidget *shown = box != nullptr ? box : icon;
    // A smiley that is not custom and has no picture yet adds no widget; its anchor alone keeps
    // the place.
    if (shown != nullptr) {
        gtk_widget_show_all(shown);
        gtk_text_view_add_child_at_anchor(GTK_TEXT_VIEW(imhtml), shown, anchor);
    }
    // The click handler needs the smiley for as long as the box can send events. The closure's
    // notify drops that reference when the handler goes, also when the box is destroyed with its
    // view.
    if (box != nullptr)
        g_signal_connect_data(box, "event", G_CALLBACK(custom_smiley_clicked), smiley_ref(sm),
                              [](gpointer d, GClosure *) { smiley_unref(static_cast<GtkIMHtmlSmiley *>(d)); },
                              GConnectFlags(0));
    return anchor;
}

// --- pictures from bytes ---

void size_prepared(GdkPixbufLoader *loader, gint width, gint height, gpointer)
{
    if (width <= 0 || height <= 0)
        return;
    // The longer side is brought down to 96 with the proportions kept in whole pixels: 200 by 100
    // becomes 96 by 48, and 100 by 300 becomes 32 by 96. A picture that fits keeps its size.
    if (width > CUSTOM_SIDE && width >= height)
        gdk_pixbuf_loader_set_size(loader, CUSTOM_SIDE, height * CUSTOM_SIDE / width);
    else if (height > CUSTOM_SIDE)
        gdk_pixbuf_loader_set_size(loader, width * CUSTOM_SIDE / height, CUSTOM_SIDE);
}

void area_prepared(GdkPixbufLoader *loader, gpointer data)
{
    auto *s = static_cast<GtkIMHtmlSmiley *>(data);
    GdkPixbufAnimation *anim = gdk_pixbuf_loader_get_animation(loader);
    if (anim == nullptr)
        return;
    // The loader emits this before the pixels are complete, so from here on smiley_load returns
    // the picture while bytes are still coming in.
    if (s->icon != nullptr)
        g_object_unref(s->icon);
    s->icon = GDK_PIXBUF_ANIMATION(g_object_ref(anim));
}

void release_anchors(GtkIMHtmlSmiley *s)
{
    GSList *anchors = s->anchors;
    // The list is detached first. Dropping the last reference frees the smiley, and smiley_unref
    // would otherwise release the same anchors again.
    s->anchors = nullptr;
    for (GSList *l = anchors; l != nullptr; l = l->next) {
        g_object_unref(l->data);
        smiley_unref(s);
    }
    g_slist_free(anchors);
}

void loader_closed(GdkPixbufLoader *, gpointer data)
{
    // release_anchors may drop the other remaining references, and the smiley is still used after
    // it.
    auto *s = smiley_ref(static_cast<GtkIMHtmlSmiley *>(data));
    GdkPixbufAnimation *anim = smiley_load(s);
    // Each anchor knows its own view: the smiley records only the last one it was given to.
    if (anim != nullptr) {
        for (GSList *l = s->anchors; l != nullptr; l = l->next) {
            auto *anchor = GTK_TEXT_CHILD_ANCHOR(l->data);
            if (gtk_text_child_anchor_get_deleted(anchor))
                continue;
            GtkIMHtml *view = anchor_view(anchor);
            if (view == nullptr)
                continue;
            // A widget can have only one parent, so each waiting anchor gets its own, while the
            // animation behind them is shared.
            GtkWidget *icon = picture_widget(view, anim);
            g_signal_connect(icon, "expose-event", G_CALLBACK(expose_image), nullptr);
            gtk_widget_show(icon);
            set_anchor_texts(anchor, s->smile);
            GList *widgets = gtk_text_child_anchor_get_widgets(anchor);
            // An event box holds a single child, so the missing-image icon must be removed before
            // the picture goes in. Without a box the picture is attached straight to the anchor.
            if (widgets != nullptr && GTK_IS_CONTAINER(widgets->data)) {
                GtkContainer *box = GTK_CONTAINER(widgets->data);
                GList *kids = gtk_container_get_children(box);
                for (GList *k = kids; k != nullptr; k = k->next)
                    gtk_widget_destroy(GTK_WIDGET(k->data));
                g_list_free(kids);
                gtk_container_add(box, icon);
            } else {
                gtk_text_view_add_child_at_anchor(GTK_TEXT_VIEW(view), icon, anchor);
            }
            g_list_free(widgets);
        }
    }
    // This also happens when the bytes gave no picture. The anchors then stay in the text with the
    // shortcut that show_smiley stored on them.
    release_anchors(s);
    // The loader has just closed, so it is dropped without another close. The picture survives
    // through the reference held in icon.
    if (s->loader != nullptr) {
        g_signal_handlers_disconnect_matched(s->loader, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, s);
        g_object_unref(s->loader);
        s->loader = nullptr;
    }
    smiley_unref(s);
}

gboolean custom_smiley_clicked(GtkWidget *widget, GdkEvent *event, gpointer data)
{
    auto *s = static_cast<GtkIMHtmlSmiley *>(data);
    // Only the release of the third mouse button is handled; FALSE lets other events go on to
    // further handlers.
    if (event->type != GDK_BUTTON_RELEASE || event->button.button != 3)
        return FALSE;
    GdkPixbufAnimation *anim = smiley_load(s);
    if (anim == nullptr)
        return FALSE;
    GtkIMHtmlScalable *image = gtk_imhtml_animation_new(anim, s->smile, 0);
    auto *save = g_new0(GtkIMHtmlImageSave, 1);
    save->image = GTK_IMHTML_IMAGE(image);
    // The bytes are borrowed. Freeing the save record leaves them alone, and the smiley reference
    // held by the click handler keeps their owner alive.
    save->data = s->data;
    save->datasize = s->datasize;
    // Both records are attached to the box so that they outlast this call. A later click replaces
    // them and frees the earlier pair.
    g_object_set_data_full(G_OBJECT(widget), "image-data", image,
                           [](gpointer p) { static_cast<GtkIMHtmlScalable *>(p)->free(static_cast<GtkIMHtmlScalable *>(p)); });
    g_object_set_data_full(G_OBJECT(widget), "image-save-data", save, g_free);
    // The image menu handles it like any embedded picture.
    return imhtml_image_menu(widget, event, save);
}

} // namespace

GtkSmileyTree *imhtml_smiley_tree_new(void)
{
    return g_new0(GtkSmileyTree, 1);
}

void imhtml_smiley_tree_destroy(GtkSmileyTree *tree)
{
    // A long shortcut makes a chain with one node for each byte, so a work list is used in place
    // of recursion. Smileys lose only the trie's reference and live on if others hold them.
    std::vector<GtkSmileyTree *> todo{tree};
    while (!todo.empty()) {
        GtkSmileyTree *t = todo.back();
        todo.pop_back();
        if (t == nullptr)
            continue;
        // The length of values is the only record of how many children there are, so they are
        // queued before it is freed.
        if (t->values != nullptr) {
            for (gsize i = 0; i < t->values->len; i++)
                todo.push_back(t->children[i]);
            g_string_free(t->values, TRUE);
        }
        g_free(t->children);
        smiley_unref(t->image);
        g_free(t);
    }
}

GtkSmileyTree *imhtml_smiley_tree_for(GtkIMHtml *imhtml, const char *key)
{
    // Picks one trie as a whole: a null or unknown key gives the default one.
    // gtk_imhtml_smiley_get differs in trying the default trie for each shortcut that the keyed
    // one lacks.
    if (key != nullptr) {
        auto *t = static_cast<GtkSmileyTree *>(g_hash_table_lookup(imhtml->smiley_data, key));
        if (t != nullptr)
            return t;
    }
    return imhtml->default_smilies;
}

size_t imhtml_smiley_match(GtkSmileyTree *tree, const char *text, size_t len)
{
    // Text is markup here, so the walk stops at a tag. The result counts bytes of that markup, and
    // is 0 unless the node where the walk stops holds a living smiley.
    GtkSmileyTree *t = tree;
    size_t pos = 0;
    while (pos < len) {
        const char c = text[pos];
        if (c == '<')
            break;
        if (c == '&') {
            int used = 0;
            const char *ent = corvax_markup_unescape_entity(text + pos, &used);
            // The decoded bytes are walked on a separate pointer, and t moves only if they all
            // match. An entity advances pos by its written length: a colon followed by the
            // four-byte gt entity counts as 5. An ampersand that starts no known entity is matched
            // as an ordinary character.
            if (ent != nullptr) {
                GtkSmileyTree *n = t;
                for (const char *e = ent; n != nullptr && *e != '\0'; e++)
                    n = child_for(n, *e);
                if (n == nullptr)
                    break; // a shortcut never ends inside an entity
                t = n;
                pos += size_t(used);
                continue;
            }
        }
        GtkSmileyTree *n = child_for(t, c);
        if (n == nullptr)
            break;
        t = n;
        pos++;
    }
    return pos > 0 && alive(t->image) ? pos : 0;
}

GtkTextChildAnchor *imhtml_smiley_rebuild(GtkIMHtml *imhtml, GtkTextIter *iter, const char *plain)
{
    // Neither checks nor raises the smiley counts, unlike gtk_imhtml_insert_smiley_at_iter. A null
    // result means that the buffer was not touched.
    GtkIMHtmlSmiley *sm = gtk_imhtml_smiley_get(imhtml, imhtml->protocol_name, plain);
    return sm != nullptr ? show_smiley(imhtml, sm, plain, iter) : nullptr;
}

extern "C" {

GtkIMHtmlSmiley *gtk_imhtml_smiley_create(const char *file, const char *shortcut, gboolean hide,
                                          GtkIMHtmlSmileyFlags flags)
{
    auto *s = g_new0(GtkIMHtmlSmiley, 1);
    s->file = g_strdup(file);
    s->smile = g_strdup(shortcut);
    s->hidden = hide;
    s->flags = flags;
    s->refcount = 1; // the owner's
    // The reload must come after file is set, because that field decides whether a loader is made.
    gtk_imhtml_smiley_reload(s);
    return s;
}

void gtk_imhtml_smiley_reload(GtkIMHtmlSmiley *smiley)
{
    g_return_if_fail(smiley != NULL);
    if (smiley->icon != nullptr) {
        g_object_unref(smiley->icon);
        smiley->icon = nullptr;
    }
    // Anchors already waiting stay on the list, since release_loader disconnects loader_closed
    // first, and go on to wait for the new loader.
    release_loader(smiley);
    // Nothing is read yet: smiley_load opens the file when the smiley is first shown.
    if (smiley->file != nullptr)
        return;
    smiley->loader = gdk_pixbuf_loader_new();
    g_signal_connect(smiley->loader, "area_prepared", G_CALLBACK(area_prepared), smiley);
    g_signal_connect(smiley->loader, "closed", G_CALLBACK(loader_closed), smiley);
    g_signal_connect(smiley->loader, "size_prepared", G_CALLBACK(size_prepared), smiley);
}

void gtk_imhtml_smiley_destroy(GtkIMHtmlSmiley *smiley)
{
    if (smiley == nullptr || smiley->destroyed)
        return;
    // The flag also hides the smiley in tries that the loop below does not reach, as it may have
    // been associated with other views before this one. Those entries keep their references until
    // replaced or until their trie is destroyed. It also keeps the owner's reference from being
    // dropped twice while others still hold the smiley.
    smiley->destroyed = TRUE;
    if (GtkIMHtml *imhtml = smiley->imhtml; imhtml != nullptr) {
        smiley_ref(smiley);
        tree_remove(imhtml->default_smilies, smiley);
        GHashTableIter it;
        gpointer key, value;
        g_hash_table_iter_init(&it, imhtml->smiley_data);
        while (g_hash_table_iter_next(&it, &key, &value))
            tree_remove(static_cast<GtkSmileyTree *>(value), smiley);
        // Removes forget_view, which would otherwise be called with a freed smiley when the view
        // is destroyed.
        g_signal_handlers_disconnect_matched(imhtml, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, smiley);
        smiley->imhtml = nullptr;
        smiley_unref(smiley);
    }
    smiley_unref(smiley);
}

void gtk_imhtml_associate_smiley(GtkIMHtml *imhtml, const gchar *sml, GtkIMHtmlSmiley *smiley)
{
    g_return_if_fail(imhtml != NULL);
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    g_return_if_fail(smiley != NULL);
    GtkSmileyTree *tree;
    if (sml == nullptr) {
        tree = imhtml->default_smilies;
    } else {
        tree = static_cast<GtkSmileyTree *>(g_hash_table_lookup(imhtml->smiley_data, sml));
        if (tree == nullptr) {
            tree = imhtml_smiley_tree_new();
            g_hash_table_insert(imhtml->smiley_data, g_strdup(sml), tree);
        }
    }
    tree_insert(tree, smiley);
    // A smiley tracks one view at a time, so moving to another first removes the old destroy
    // handler. Associating it again with the same view adds no second handler.
    if (smiley->imhtml != imhtml) {
        if (smiley->imhtml != nullptr)
            g_signal_handlers_disconnect_matched(smiley->imhtml, G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                                 nullptr, smiley);
        smiley->imhtml = imhtml;
        g_signal_connect(imhtml, "destroy", G_CALLBACK(forget_view), smiley);
    }
}

void gtk_imhtml_remove_smileys(GtkIMHtml *imhtml)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    g_hash_table_remove_all(imhtml->smiley_data);
    imhtml_smiley_tree_destroy(imhtml->default_smilies);
    // A new empty root is needed at once, because tree_insert and imhtml_smiley_match use the root
    // without testing it for null.
    imhtml->default_smilies = imhtml_smiley_tree_new();
}

GtkIMHtmlSmiley *gtk_imhtml_smiley_get(GtkIMHtml *imhtml, const gchar *sml, const gchar *text)
{
    g_return_val_if_fail(GTK_IS_IMHTML(imhtml), nullptr);
    g_return_val_if_fail(text != NULL, nullptr);
    // A smiley under the given key wins over a default one with the same shortcut. A missing key,
    // an unknown key or no match leads to the default trie.
    if (sml != nullptr) {
        auto *t = static_cast<GtkSmileyTree *>(g_hash_table_lookup(imhtml->smiley_data, sml));
        if (t != nullptr) {
            GtkIMHtmlSmiley *s = tree_lookup(t, text);
            if (s != nullptr)
                return s;
        }
    }
    return tree_lookup(imhtml->default_smilies, text);
}

void gtk_imhtml_insert_smiley_at_iter(GtkIMHtml *imhtml, const char *sml, char *smiley,
                                      GtkTextIter *iter)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    g_return_if_fail(smiley != NULL && iter != NULL);
    // The tries hold plain shortcuts, so entities are decoded before the lookup. The decoded text
    // is also what goes into the buffer if no smiley is shown.
    gchar *plain = corvax_unescape_html(smiley);
    GObject *o = G_OBJECT(imhtml);
    const int thismsg = GPOINTER_TO_INT(g_object_get_data(o, IMHTML_SMILEYS_THISMSG));
    const int total = GPOINTER_TO_INT(g_object_get_data(o, IMHTML_SMILEYS_TOTAL));
    GtkIMHtmlSmiley *sm = nullptr;
    // After 30 smileys in a message or 300 in the view, the lookup is skipped and further
    // shortcuts appear as text. A counter never set reads as 0.
    if (thismsg < MAX_SMILEYS_PER_MESSAGE && total < MAX_SMILEYS_PER_VIEW)
        sm = gtk_imhtml_smiley_get(imhtml, sml, plain);
    GtkTextChildAnchor *anchor = sm != nullptr ? show_smiley(imhtml, sm, plain, iter) : nullptr;
    if (anchor == nullptr) {
        gtk_text_buffer_insert(imhtml->text_buffer, iter, plain, -1);
    } else {
        // Only a smiley really shown is counted. The mark tells its anchor from those made by
        // imhtml_smiley_rebuild, which are not counted.
        g_object_set_data(G_OBJECT(anchor), IMHTML_COUNTED_SMILEY, GINT_TO_POINTER(1));
        g_object_set_data(o, IMHTML_SMILEYS_THISMSG, GINT_TO_POINTER(thismsg + 1));
        g_object_set_data(o, IMHTML_SMILEYS_TOTAL, GINT_TO_POINTER(total + 1));
    }
    g_free(plain);
}

void gtk_imhtml_insert_smiley(GtkIMHtml *imhtml, const char *sml, char *smiley)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    g_return_if_fail(smiley != NULL);
    GtkTextBuffer *b = imhtml->text_buffer;
    // Grouping makes the deletion and the insertion one user action, so the begin and end calls
    // must stay paired.
    gtk_text_buffer_begin_user_action(b);
    gtk_text_buffer_delete_selection(b, TRUE, gtk_text_view_get_editable(GTK_TEXT_VIEW(imhtml)));
    GtkTextIter iter;
    // Deleting the selection invalidates iterators, so the cursor position is read only
    // afterwards.
    gtk_text_buffer_get_iter_at_mark(b, &iter, gtk_text_buffer_get_insert(b));
    gtk_imhtml_insert_smiley_at_iter(imhtml, sml, smiley, &iter);
    gtk_text_buffer_end_user_action(b);
}

} // extern "C"
