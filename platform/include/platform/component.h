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
#pragma once

/*
 * In-process components, in place of in-process COM servers.
 *
 * A component is a shared object loaded with GModule. It exports one factory,
 * PLAT_COMPONENT_FACTORY_SYMBOL, which makes an object of a named class and answers it for a
 * named interface. An object is a pointer to a struct whose first member points to a table of
 * functions in the interface's slot order; every interface starts with QueryInterface, AddRef
 * and Release (PlatUnknownVtbl). Objects are counted: the last Release frees one. The module
 * stays loaded until plat_component_unload, which callers call after releasing their objects.
 */

#include <glib.h>

G_BEGIN_DECLS

typedef gint32 PlatHResult;

#define PLAT_S_OK ((PlatHResult)0)
#define PLAT_E_NOTIMPL ((PlatHResult)0x80004001u)
#define PLAT_E_NOINTERFACE ((PlatHResult)0x80004002u)
#define PLAT_E_POINTER ((PlatHResult)0x80004003u)
#define PLAT_HR_FAIL ((PlatHResult)0x80004005u)
#define PLAT_CLASS_E_CLASSNOTAVAILABLE ((PlatHResult)0x80040111u)
#define PLAT_SUCCEEDED(hr) ((PlatHResult)(hr) >= 0)
#define PLAT_FAILED(hr) ((PlatHResult)(hr) < 0)

/* The interface every object answers. */
#define PLAT_IID_UNKNOWN "IUnknown"

typedef struct _PlatUnknown PlatUnknown;
typedef struct {
    PlatHResult (*QueryInterface)(PlatUnknown *self, const gchar *iid, gpointer *out);
    guint32 (*AddRef)(PlatUnknown *self);
    guint32 (*Release)(PlatUnknown *self);
} PlatUnknownVtbl;
struct _PlatUnknown {
    const PlatUnknownVtbl *vtbl;
};

/* The factory a component exports: an object of class_id answered for iid, with one
 * reference for the caller in *out. */
#define PLAT_COMPONENT_FACTORY_SYMBOL "plat_component_create_instance"
typedef PlatHResult (*PlatComponentFactory)(const gchar *class_id, const gchar *iid, gpointer *out);

typedef struct _PlatComponent PlatComponent;

#define PLAT_COMPONENT_ERROR (plat_component_error_quark())
GQuark plat_component_error_quark(void);

typedef enum {
    PLAT_COMPONENT_ERROR_LOAD,       /* the module could not be loaded */
    PLAT_COMPONENT_ERROR_NO_FACTORY, /* it has no factory, or the factory made no object */
    PLAT_COMPONENT_ERROR_NO_INTERFACE /* the object does not answer the interface */
} PlatComponentError;

/* Loads a component: a path to a shared object, or a folder and a module name
 * (plat_component_load_from("dir", "ostrel-patcher") loads dir/libostrel-patcher.so). */
PlatComponent *plat_component_load(const gchar *path, GError **error);
PlatComponent *plat_component_load_from(const gchar *folder, const gchar *name, GError **error);
/* Makes an object of class_id answered for iid (one reference for the caller); NULL with
 * NO_FACTORY or NO_INTERFACE. */
gpointer plat_component_create(PlatComponent *component, const gchar *class_id, const gchar *iid,
                               GError **error);
/* Asks an object for another interface (one more reference); NULL with NO_INTERFACE. */
gpointer plat_component_query(gpointer object, const gchar *iid, GError **error);
/* Drops one reference of an object (NULL is allowed). */
void plat_component_release_object(gpointer object);
/* Unloads the module; the objects made by it must be released already. */
void plat_component_unload(PlatComponent *component);

G_END_DECLS
