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
#include <corvax/theme.h>

#include <cstring>

namespace {

// Implements CorvaxTheme, an abstract GObject class that holds six strings about a theme in a
// private struct hung on the instance. The C setters go through g_object_set, which leads to
// theme_set_property, slot_for and replace, while the C getters read the struct directly. The type
// has no C setter because it is fixed at construction. The struct is allocated zeroed in
// theme_init and freed in theme_finalize, so its strings belong to the theme alone.
struct ThemePrivate {
    gchar *name;
    gchar *description;
    gchar *author;
    gchar *type;
    gchar *dir;
    gchar *image;
};

// GObject reserves property id 0, so PROP_0 only takes up that number and the real ids start at 1.
enum { PROP_0, PROP_NAME, PROP_DESCRIPTION, PROP_AUTHOR, PROP_TYPE, PROP_DIR, PROP_IMAGE };

// Set once in theme_class_init and needed by theme_finalize to chain up to the parent class.
gpointer parent_class = nullptr;

ThemePrivate *priv_of(CorvaxTheme *theme) {
    return static_cast<ThemePrivate *>(theme->priv);
}

void replace(gchar **slot, const gchar *value) {
    // Copy before freeing: value may be the very string held in the slot. A NULL value clears the
    // slot, since g_strdup returns NULL for it.
    gchar *copy = g_strdup(value);
    g_free(*slot);
    *slot = copy;
}

// Maps a property id to its field so that the getter and the setter share one switch. An unknown
// id gives NULL, which both callers turn into a GObject warning. A new string property needs a
// case here, an enum entry, an install call and a g_free in theme_finalize.
gchar **slot_for(ThemePrivate *p, guint prop) {
    switch (prop) {
    case PROP_NAME: return &p->name;
    case PROP_DESCRIPTION: return &p->description;
    case PROP_AUTHOR: return &p->author;
    case PROP_TYPE: return &p->type;
    case PROP_DIR: return &p->dir;
    case PROP_IMAGE: return &p->image;
    default: return nullptr;
    }
}

void theme_get_property(GObject *obj, guint prop, GValue *value, GParamSpec *pspec) {
    gchar **slot = slot_for(priv_of(CORVAX_THEME(obj)), prop);
    if (!slot) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(obj, prop, pspec);
        return;
    }
    // The GValue takes its own copy, so a reader never holds the slot's memory.
    g_value_set_string(value, *slot);
}

void theme_set_property(GObject *obj, guint prop, const GValue *value, GParamSpec *pspec) {
    gchar **slot = slot_for(priv_of(CORVAX_THEME(obj)), prop);
    if (!slot) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(obj, prop, pspec);
        return;
    }
    replace(slot, g_value_get_string(value));
}

void theme_init(GTypeInstance *instance, gpointer) {
    auto *theme = CORVAX_THEME(instance);
    // Zeroed memory makes each slot NULL, so replace and theme_finalize can free slots that were
    // never set.
    theme->priv = g_new0(ThemePrivate, 1);
}

void theme_finalize(GObject *obj) {
    auto *theme = CORVAX_THEME(obj);
    ThemePrivate *p = priv_of(theme);
    g_free(p->name);
    g_free(p->description);
    g_free(p->author);
    g_free(p->type);
    g_free(p->dir);
    g_free(p->image);
    g_free(p);
    theme->priv = nullptr;
    // Chain up last: the parent's finalize ends the object, so the private data must be gone by
    // then.
    G_OBJECT_CLASS(parent_class)->finalize(obj);
}

void theme_class_init(gpointer klass, gpointer) {
    parent_class = g_type_class_peek_parent(klass);
    GObjectClass *oc = G_OBJECT_CLASS(klass);
    oc->get_property = theme_get_property;
    oc->set_property = theme_set_property;
    oc->finalize = theme_finalize;
    const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    // Construct-only: the type can be given to g_object_new but not changed later. The theme
    // manager builds its table keys from type and name.
    const auto rc = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT_ONLY |
                                             G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(oc, PROP_NAME,
        g_param_spec_string("name", "Name", "The name of the theme", nullptr, rw));
    g_object_class_install_property(oc, PROP_DESCRIPTION,
        g_param_spec_string("description", "Description", "The description of the theme",
                            nullptr, rw));
    g_object_class_install_property(oc, PROP_AUTHOR,
        g_param_spec_string("author", "Author", "The author of the theme", nullptr, rw));
    g_object_class_install_property(oc, PROP_TYPE,
        g_param_spec_string("type", "Type", "The string representing the type of the theme",
                            nullptr, rc));
    g_object_class_install_property(oc, PROP_DIR,
        g_param_spec_string("directory", "Directory", "The directory that contains the theme",
                            nullptr, rw));
    g_object_class_install_property(oc, PROP_IMAGE,
        g_param_spec_string("image", "Image", "A preview image of the theme", nullptr, rw));
}

}  // namespace

extern "C" {

// Registers the type on first use; g_once_init_enter lets one thread do it while others wait. The
// abstract flag means that only subclasses can be instantiated.
GType corvax_theme_get_type(void) {
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        static const GTypeInfo info = {
            sizeof(CorvaxThemeClass), nullptr, nullptr, theme_class_init, nullptr, nullptr,
            sizeof(CorvaxTheme), 0, theme_init, nullptr};
        GType t = g_type_register_static(G_TYPE_OBJECT, "CorvaxTheme", &info,
                                         G_TYPE_FLAG_ABSTRACT);
        g_once_init_leave(&type, t);
    }
    return type;
}

// The getters return the theme's own string, not a copy. It stays valid until that property is set
// again or the theme is finalized, and is NULL while unset.
#define THEME_GETTER(fn, field)                                  \
    const gchar *fn(CorvaxTheme *theme) {                        \
        g_return_val_if_fail(CORVAX_IS_THEME(theme), nullptr);   \
        return priv_of(theme)->field;                            \
    }
// Going through g_object_set rather than replace makes GObject emit its notify signal for the
// property.
#define THEME_SETTER(fn, prop)                                   \
    void fn(CorvaxTheme *theme, const gchar *value) {            \
        g_return_if_fail(CORVAX_IS_THEME(theme));                \
        g_object_set(theme, prop, value, NULL);                  \
    }

THEME_GETTER(corvax_theme_get_name, name)
THEME_SETTER(corvax_theme_set_name, "name")
THEME_GETTER(corvax_theme_get_description, description)
THEME_SETTER(corvax_theme_set_description, "description")
THEME_GETTER(corvax_theme_get_author, author)
THEME_SETTER(corvax_theme_set_author, "author")
THEME_GETTER(corvax_theme_get_type_string, type)
THEME_GETTER(corvax_theme_get_dir, dir)
THEME_SETTER(corvax_theme_set_dir, "directory")
THEME_GETTER(corvax_theme_get_image, image)
THEME_SETTER(corvax_theme_set_image, "image")

gchar *corvax_theme_get_image_full(CorvaxTheme *theme) {
    // Returns a new string that the caller frees, or NULL. With directory /t/a, the image p.png
    // gives /t/a/p.png, while ../p.png contains a slash and gives NULL.
    g_return_val_if_fail(CORVAX_IS_THEME(theme), nullptr);
    ThemePrivate *p = priv_of(theme);
    if (!p->image || !*p->image || !p->dir)
        return nullptr;
    // The image name comes from the theme's own file: keep it inside the folder.
    if (std::strchr(p->image, '/') || std::strcmp(p->image, "..") == 0)
        return nullptr;
    return g_build_filename(p->dir, p->image, NULL);
}

}  // extern "C"
