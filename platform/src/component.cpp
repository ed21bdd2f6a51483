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
#include "platform/component.h"

#include <gmodule.h>

struct _PlatComponent {
    GModule *module;
    PlatComponentFactory factory;
};

GQuark plat_component_error_quark(void) { return g_quark_from_static_string("plat-component-error-quark"); }

PlatComponent *plat_component_load(const gchar *path, GError **error)
{
    g_return_val_if_fail(path != nullptr, nullptr);
    // Local binding keeps the component's own symbols out of everybody else's way.
    GModule *module = g_module_open(path, GModuleFlags(G_MODULE_BIND_LOCAL));
    if (module == nullptr) {
        g_set_error(error, PLAT_COMPONENT_ERROR, PLAT_COMPONENT_ERROR_LOAD, "cannot load %s: %s", path,
                    g_module_error());
        return nullptr;
    }
    gpointer sym = nullptr;
    if (!g_module_symbol(module, PLAT_COMPONENT_FACTORY_SYMBOL, &sym) || sym == nullptr) {
        g_set_error(error, PLAT_COMPONENT_ERROR, PLAT_COMPONENT_ERROR_NO_FACTORY, "%s has no %s", path,
                    PLAT_COMPONENT_FACTORY_SYMBOL);
        g_module_close(module);
        return nullptr;
    }
    return new _PlatComponent{module, reinterpret_cast<PlatComponentFactory>(sym)};
}

PlatComponent *plat_component_load_from(const gchar *folder, const gchar *name, GError **error)
{
    g_return_val_if_fail(folder != nullptr && name != nullptr, nullptr);
    gchar *file = g_strconcat("lib", name, ".so", nullptr);
    gchar *path = g_build_filename(folder, file, nullptr);
    PlatComponent *c = plat_component_load(path, error);
    g_free(path);
    g_free(file);
    return c;
}

gpointer plat_component_create(PlatComponent *component, const gchar *class_id, const gchar *iid, GError **error)
{
    g_return_val_if_fail(component != nullptr && class_id != nullptr && iid != nullptr, nullptr);
    gpointer unknown = nullptr;
    PlatHResult hr = component->factory(class_id, PLAT_IID_UNKNOWN, &unknown);
    if (PLAT_FAILED(hr) || unknown == nullptr) {
        g_set_error(error, PLAT_COMPONENT_ERROR, PLAT_COMPONENT_ERROR_NO_FACTORY,
                    "the component makes no %s (0x%08x)", class_id, guint32(hr));
        return nullptr;
    }
    gpointer obj = plat_component_query(unknown, iid, error);
    plat_component_release_object(unknown);
    return obj;
}

gpointer plat_component_query(gpointer object, const gchar *iid, GError **error)
{
    g_return_val_if_fail(object != nullptr && iid != nullptr, nullptr);
    auto *unknown = static_cast<PlatUnknown *>(object);
    gpointer out = nullptr;
    PlatHResult hr = unknown->vtbl->QueryInterface(unknown, iid, &out);
    if (PLAT_FAILED(hr) || out == nullptr) {
        g_set_error(error, PLAT_COMPONENT_ERROR, PLAT_COMPONENT_ERROR_NO_INTERFACE,
                    "the object does not answer %s (0x%08x)", iid, guint32(hr));
        return nullptr;
    }
    return out;
}

void plat_component_release_object(gpointer object)
{
    if (object == nullptr)
        return;
    auto *unknown = static_cast<PlatUnknown *>(object);
    unknown->vtbl->Release(unknown);
}

void plat_component_unload(PlatComponent *component)
{
    if (component == nullptr)
        return;
    g_module_close(component->module);
    delete component;
}
