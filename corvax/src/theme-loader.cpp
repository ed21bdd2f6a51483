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
#include <corvax/theme-loader.h>

namespace {

struct LoaderPrivate {
    gchar *type;
};

enum { PROP_0, PROP_TYPE };

gpointer parent_class = nullptr;

LoaderPrivate *priv_of(CorvaxThemeLoader *loader) {
    return static_cast<LoaderPrivate *>(loader->priv);
}

void loader_get_property(GObject *obj, guint prop, GValue *value, GParamSpec *pspec) {
    if (prop != PROP_TYPE) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(obj, prop, pspec);
        return;
    }
    g_value_set_string(value, priv_of(CORVAX_THEME_LOADER(obj))->type);
}

void loader_set_property(GObject *obj, guint prop, const GValue *value, GParamSpec *pspec) {
    if (prop != PROP_TYPE) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(obj, prop, pspec);
        return;
    }
    LoaderPrivate *p = priv_of(CORVAX_THEME_LOADER(obj));
    g_free(p->type);
    p->type = g_value_dup_string(value);
}

void loader_init(GTypeInstance *instance, gpointer) {
    CORVAX_THEME_LOADER(instance)->priv = g_new0(LoaderPrivate, 1);
}

void loader_finalize(GObject *obj) {
    auto *loader = CORVAX_THEME_LOADER(obj);
    g_free(priv_of(loader)->type);
    g_free(loader->priv);
    loader->priv = nullptr;
    G_OBJECT_CLASS(parent_class)->finalize(obj);
}

void loader_class_init(gpointer klass, gpointer) {
    parent_class = g_type_class_peek_parent(klass);
    GObjectClass *oc = G_OBJECT_CLASS(klass);
    oc->get_property = loader_get_property;
    oc->set_property = loader_set_property;
    oc->finalize = loader_finalize;
    g_object_class_install_property(oc, PROP_TYPE,
        g_param_spec_string("type", "Type", "The string representing the type of the theme",
                            nullptr,
                            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT_ONLY |
                                                     G_PARAM_STATIC_STRINGS)));
}

}  // namespace

extern "C" {

GType corvax_theme_loader_get_type(void) {
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        static const GTypeInfo info = {
            sizeof(CorvaxThemeLoaderClass), nullptr, nullptr, loader_class_init, nullptr,
            nullptr, sizeof(CorvaxThemeLoader), 0, loader_init, nullptr};
        GType t = g_type_register_static(G_TYPE_OBJECT, "CorvaxThemeLoader", &info,
                                         static_cast<GTypeFlags>(0));
        g_once_init_leave(&type, t);
    }
    return type;
}

const gchar *corvax_theme_loader_get_type_string(CorvaxThemeLoader *loader) {
    g_return_val_if_fail(CORVAX_IS_THEME_LOADER(loader), nullptr);
    return priv_of(loader)->type;
}

CorvaxTheme *corvax_theme_loader_build(CorvaxThemeLoader *loader, const gchar *dir) {
    g_return_val_if_fail(CORVAX_IS_THEME_LOADER(loader), nullptr);
    CorvaxThemeLoaderClass *klass = CORVAX_THEME_LOADER_GET_CLASS(loader);
    if (!klass->corvax_theme_loader_build)
        return nullptr;
    return klass->corvax_theme_loader_build(dir);
}

}  // extern "C"
