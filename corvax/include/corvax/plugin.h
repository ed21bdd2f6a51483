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
 * Plug-ins: GModule .so files exporting corvax_init_plugin(CorvaxPlugin *), written with
 * CORVAX_INIT_PLUGIN, or plug-ins compiled into a program and registered with
 * corvax_plugins_register_builtin. Protocol plug-ins are loaded as soon as they are probed.
 */

#include <glib.h>
#include <gmodule.h>

G_BEGIN_DECLS

typedef struct _CorvaxPlugin CorvaxPlugin;
typedef struct _CorvaxPluginInfo CorvaxPluginInfo;
typedef struct _CorvaxPluginUiInfo CorvaxPluginUiInfo;
typedef struct _CorvaxPluginAction CorvaxPluginAction;
typedef struct _CorvaxPluginPrefFrame CorvaxPluginPrefFrame;

typedef int CorvaxPluginPriority;

#define CORVAX_PLUGIN_MAGIC 5
#define CORVAX_MAJOR_VERSION 2
#define CORVAX_MINOR_VERSION 6

#define CORVAX_PRIORITY_DEFAULT 0
#define CORVAX_PRIORITY_HIGHEST 9999
#define CORVAX_PRIORITY_LOWEST (-9999)

/* Not listed in the plug-in dialog. */
#define CORVAX_PLUGIN_FLAG_INVISIBLE 0x01

typedef enum {
    CORVAX_PLUGIN_UNKNOWN = -1,
    CORVAX_PLUGIN_STANDARD = 0,
    CORVAX_PLUGIN_LOADER,
    CORVAX_PLUGIN_PROTOCOL
} CorvaxPluginType;

struct _CorvaxPluginInfo {
    unsigned int magic;         /* CORVAX_PLUGIN_MAGIC */
    unsigned int major_version; /* CORVAX_MAJOR_VERSION */
    unsigned int minor_version; /* at most CORVAX_MINOR_VERSION */
    CorvaxPluginType type;
    char *ui_requirement;       /* id of the front end it needs, or NULL */
    unsigned long flags;
    GList *dependencies;        /* ids of plug-ins to load first */
    CorvaxPluginPriority priority;

    char *id;
    char *name;
    char *version;
    char *summary;
    char *description;
    char *author;
    char *homepage;

    /* FALSE from load refuses the load. */
    gboolean (*load)(CorvaxPlugin *plugin);
    gboolean (*unload)(CorvaxPlugin *plugin);
    void (*destroy)(CorvaxPlugin *plugin);

    void *ui_info;     /* the front end's configuration frame, when ui_requirement is set */
    void *extra_info;  /* CorvaxPluginProtocolInfo of a protocol plug-in */
    CorvaxPluginUiInfo *prefs_info;
    /* List of CorvaxPluginAction. */
    GList *(*actions)(CorvaxPlugin *plugin, gpointer context);

    void (*_corvax_reserved1)(void);
    void (*_corvax_reserved2)(void);
    void (*_corvax_reserved3)(void);
    void (*_corvax_reserved4)(void);
};

struct _CorvaxPluginUiInfo {
    CorvaxPluginPrefFrame *(*get_plugin_pref_frame)(CorvaxPlugin *plugin);
    int page_num; /* unused */
    CorvaxPluginPrefFrame *frame;
    void (*_corvax_reserved1)(void);
    void (*_corvax_reserved2)(void);
    void (*_corvax_reserved3)(void);
    void (*_corvax_reserved4)(void);
};

struct _CorvaxPlugin {
    gboolean native_plugin; /* a .so (or compiled in), not a script */
    gboolean loaded;
    void *handle;           /* the GModule, NULL when compiled in */
    char *path;             /* file, NULL when compiled in */
    CorvaxPluginInfo *info;
    char *error;            /* why it cannot be loaded, or NULL */
    void *ipc_data;
    void *extra;
    gboolean unloadable;    /* an unload failed: keep it loaded until quit */
    GList *dependent_plugins; /* ids of loaded plug-ins that depend on this one */
    void *ui_data;
};

/* The extra_info of a loader plug-in: the file extensions of the plug-ins it loads. */
typedef struct {
    GList *exts; /* char * */
    void (*_corvax_reserved1)(void);
    void (*_corvax_reserved2)(void);
} CorvaxPluginLoaderInfo;

struct _CorvaxPluginAction {
    char *label;
    void (*callback)(CorvaxPluginAction *action);
    CorvaxPlugin *plugin;
    gpointer context;
    gpointer user_data;
};

/* The entry point of a plug-in file:
 *   static CorvaxPluginInfo info = { CORVAX_PLUGIN_MAGIC, ... };
 *   static void init_plugin(CorvaxPlugin *plugin) { ... }
 *   CORVAX_INIT_PLUGIN(myplugin, init_plugin, info)
 * Built with CORVAX_STATIC_VEXO, it defines corvax_init_myplugin_plugin() instead, which
 * registers the plug-in as compiled in. */
#ifdef CORVAX_STATIC_VEXO
#define CORVAX_INIT_PLUGIN(pluginname, initfunc, plugininfo)                         \
    G_BEGIN_DECLS gboolean corvax_init_##pluginname##_plugin(void); G_END_DECLS       \
    gboolean corvax_init_##pluginname##_plugin(void)                                  \
    {                                                                                  \
        CorvaxPlugin *plugin = corvax_plugin_new(TRUE, NULL);                          \
        plugin->info = &(plugininfo);                                                  \
        initfunc(plugin);                                                              \
        return corvax_plugins_register_builtin(plugin);                                \
    }
#else
#define CORVAX_INIT_PLUGIN(pluginname, initfunc, plugininfo)                         \
    G_BEGIN_DECLS G_MODULE_EXPORT gboolean corvax_init_plugin(CorvaxPlugin *plugin); \
    G_END_DECLS                                                                        \
    gboolean corvax_init_plugin(CorvaxPlugin *plugin)                                 \
    {                                                                                  \
        plugin->info = &(plugininfo);                                                  \
        initfunc(plugin);                                                              \
        return corvax_plugin_register(plugin);                                        \
    }
#endif

/* --- One plug-in --- */

CorvaxPlugin *corvax_plugin_new(gboolean native, const char *path);
/* Opens a plug-in file and registers it; NULL when it is no plug-in. */
CorvaxPlugin *corvax_plugin_probe(const char *filename);
/* Checks the info and adds the plug-in to the known ones; called from its init. */
gboolean corvax_plugin_register(CorvaxPlugin *plugin);
/* Loads the plug-in (and first its dependencies); emits "plugin-load". */
gboolean corvax_plugin_load(CorvaxPlugin *plugin);
/* Unloads the plug-in (and first those that depend on it); emits "plugin-unload". */
gboolean corvax_plugin_unload(CorvaxPlugin *plugin);
/* Marks a plug-in that failed as not loadable, with the reason. */
void corvax_plugin_disable(CorvaxPlugin *plugin, const char *error);
gboolean corvax_plugin_reload(CorvaxPlugin *plugin);
void corvax_plugin_destroy(CorvaxPlugin *plugin);
gboolean corvax_plugin_is_loaded(const CorvaxPlugin *plugin);
gboolean corvax_plugin_is_unloadable(const CorvaxPlugin *plugin);

const gchar *corvax_plugin_get_id(const CorvaxPlugin *plugin);
const gchar *corvax_plugin_get_name(const CorvaxPlugin *plugin);
const gchar *corvax_plugin_get_version(const CorvaxPlugin *plugin);
const gchar *corvax_plugin_get_summary(const CorvaxPlugin *plugin);
const gchar *corvax_plugin_get_description(const CorvaxPlugin *plugin);
const gchar *corvax_plugin_get_author(const CorvaxPlugin *plugin);
const gchar *corvax_plugin_get_homepage(const CorvaxPlugin *plugin);

CorvaxPluginAction *corvax_plugin_action_new(const char *label,
                                             void (*callback)(CorvaxPluginAction *));
void corvax_plugin_action_free(CorvaxPluginAction *action);

/* --- All plug-ins --- */

void corvax_plugins_add_search_path(const char *path);
GList *corvax_plugins_get_search_paths(void);
/* Registers every plug-in file with the extension (NULL: G_MODULE_SUFFIX) found in the
 * search paths, and loads the protocol plug-ins among them. */
void corvax_plugins_probe(const char *ext);
/* Registers a plug-in compiled into the program (CORVAX_INIT_PLUGIN under
 * CORVAX_STATIC_VEXO, or a test). A protocol plug-in is loaded at once. */
gboolean corvax_plugins_register_builtin(CorvaxPlugin *plugin);
/* Loads the plug-ins whose files (or ids) the path-list preference names. */
void corvax_plugins_load_saved(const char *key);
/* Stores the files (ids when compiled in) of the loaded standard plug-ins in the
 * path-list preference. */
void corvax_plugins_save_loaded(const char *key);
void corvax_plugins_unload_all(void);
void corvax_plugins_destroy_all(void);
gboolean corvax_plugins_enabled(void);

CorvaxPlugin *corvax_plugins_find_with_name(const char *name);
CorvaxPlugin *corvax_plugins_find_with_filename(const char *filename);
CorvaxPlugin *corvax_plugins_find_with_basename(const char *basename);
CorvaxPlugin *corvax_plugins_find_with_id(const char *id);

/* The lists belong to the core. Protocols are sorted by name. */
GList *corvax_plugins_get_protocols(void);
GList *corvax_plugins_get_loaded(void);
GList *corvax_plugins_get_all(void);

/* Signals: "plugin-load" (plugin), "plugin-unload" (plugin). */
void *corvax_plugins_get_handle(void);
void corvax_plugins_init(void);
void corvax_plugins_uninit(void);

G_END_DECLS
