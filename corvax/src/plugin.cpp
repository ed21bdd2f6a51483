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
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/notify.h>
#include <corvax/plugin.h>
#include <corvax/prefs.h>
#include <corvax/request.h>
#include <corvax/signals.h>
#include <corvax/value.h>

#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Keeps the registry of plug-ins and drives each through probing, registration, loading, unloading
// and destruction. Probing opens a module and calls its entry point with a new record;
// registration checks that record and puts it in the shared lists, through which later lookups go.
// Loading brings in dependencies first and unloading takes dependents down first, so both recurse
// through ids resolved in the registry. The signals must be registered with corvax_plugins_init
// before loads and unloads can be announced. At shutdown, corvax_plugins_destroy_all empties the
// lists, while corvax_plugins_uninit drops only the signals, the search paths and the cycle set.
int plugins_handle;
// Owned copies of the directory names, in the order they were added, which is also the order they
// are scanned.
GList *search_paths = nullptr;
// Every registered record, in registration order. A record gets in only after its info, id and
// name were checked, so code walking this list reads plugin->info without a null test.
GList *plugins = nullptr;
// Loaded records in load order. Dependencies are appended before the plug-in that needs them, and
// corvax_plugins_unload_all relies on that.
GList *loaded_plugins = nullptr;
// The registered protocols again, sorted by name. The records are shared with the main list, so
// corvax_plugin_destroy has to remove them from both.
GList *protocol_plugins = nullptr;
// Ids being loaded, to stop on dependency cycles.
std::set<std::string> *loading = nullptr;

// Sort order for the protocol list: a plain byte comparison of the names, independent of the
// locale.
gint compare_vexo(gconstpointer a, gconstpointer b)
{
    auto *pa = static_cast<const CorvaxPlugin *>(a);
    auto *pb = static_cast<const CorvaxPlugin *>(b);
    return g_strcmp0(pa->info->name, pb->info->name);
}

// The suffix is compared with its dot, so "libfoo.so" passes for ".so" while "libfooso" does not.
// The regular-file test keeps out directories that happen to carry the suffix.
bool is_native_plugin_file(const char *filename, const char *ext)
{
    return g_str_has_suffix(filename, ext) && g_file_test(filename, G_FILE_TEST_IS_REGULAR);
}

// Stores a copy, so callers may free their message straight afterwards. A null error clears the
// old text, because g_strdup returns null for null.
void set_error(CorvaxPlugin *plugin, const char *error)
{
    g_free(plugin->error);
    plugin->error = g_strdup(error);
}

// Built-in plug-ins have no path, so their id stands in for it. The result is borrowed from the
// record and must not be freed.
const char *saved_name(const CorvaxPlugin *plugin)
{
    return plugin->path != nullptr ? plugin->path : plugin->info->id;
}

} // namespace

extern "C" {

/* --- One plug-in --- */

CorvaxPlugin *corvax_plugin_new(gboolean native, const char *path)
{
    // Zero-filled, so the record starts unloaded, with no info, handle, error or dependents. A
    // null path stays null and marks a built-in plug-in.
    auto *plugin = g_new0(CorvaxPlugin, 1);
    plugin->native_plugin = native;
    plugin->path = g_strdup(path);
    return plugin;
}

// Opens a module file and lets its entry point fill in the record. Returns null if the file is
// missing, cannot be opened, has no entry point or its entry point declines.
CorvaxPlugin *corvax_plugin_probe(const char *filename)
{
    g_return_val_if_fail(filename != NULL, NULL);
    if (!g_file_test(filename, G_FILE_TEST_EXISTS))
        return nullptr;
    // A path that is already registered gives back its existing record, so probing the same folder
    // twice neither runs the entry point again nor creates a second record.
    if (CorvaxPlugin *known = corvax_plugins_find_with_filename(filename))
        return known;

    // Local binding keeps a module's symbols out of the global namespace. That matters because
    // every plug-in exports the same entry point name.
    GModule *module = g_module_open(filename, G_MODULE_BIND_LOCAL);
    if (module == nullptr) {
        corvax_debug_error("plugins", "%s is not loadable: %s\n", filename, g_module_error());
        return nullptr;
    }
    gpointer sym = nullptr;
    if (!g_module_symbol(module, "corvax_init_plugin", &sym) || sym == nullptr) {
        corvax_debug_info("plugins", "%s is no plug-in (no corvax_init_plugin)\n", filename);
        g_module_close(module);
        return nullptr;
    }
    // Once its code has run, a plug-in may have left types, sources or threads behind that
    // outlive an unload: it stays mapped until the process ends.
    g_module_make_resident(module);
    CorvaxPlugin *plugin = corvax_plugin_new(TRUE, filename);
    plugin->handle = module;
    auto init = reinterpret_cast<gboolean (*)(CorvaxPlugin *)>(sym);
    // The entry point is where the record gets its info and is expected to be registered, since
    // nothing after this call does either.
    if (!init(plugin)) {
        // A record that did register is in the shared lists and has to stay alive even though the
        // entry point reported failure. Only an unregistered one is freed here; clearing handle
        // and info first makes corvax_plugin_destroy skip the plug-in's own destroy callback and
        // the module close.
        if (g_list_find(plugins, plugin) == nullptr) {
            plugin->handle = nullptr;
            plugin->info = nullptr;
            corvax_plugin_destroy(plugin);
        }
        return nullptr;
    }
    return plugin;
}

// Admits a record to the registry once every check has passed. On failure nothing is added and the
// record still belongs to the caller.
gboolean corvax_plugin_register(CorvaxPlugin *plugin)
{
    g_return_val_if_fail(plugin != NULL, FALSE);
    // Registering the same record again succeeds without a second list entry.
    if (g_list_find(plugins, plugin) != nullptr)
        return TRUE;
    CorvaxPluginInfo *info = plugin->info;
    const char *where = plugin->path != nullptr ? plugin->path : "(built in)";
    if (info == nullptr) {
        corvax_debug_error("plugins", "%s: no plug-in information\n", where);
        return FALSE;
    }
    // The major version must match exactly, while the minor one may be older than the core's. With
    // a core at 2.3, a plug-in built for 2.1 passes, and one built for 2.4 or 3.0 is refused.
    if (info->magic != CORVAX_PLUGIN_MAGIC || info->major_version != CORVAX_MAJOR_VERSION ||
        info->minor_version > CORVAX_MINOR_VERSION) {
        corvax_debug_error("plugins", "%s: built for another core version (%u.%u)\n", where,
                           info->major_version, info->minor_version);
        return FALSE;
    }
    // Lookups, dependency lists and the protocol sort all work on these two strings, so a record
    // without them is kept out.
    if (info->id == nullptr || *info->id == '\0' || info->name == nullptr) {
        corvax_debug_error("plugins", "%s: no id or name\n", where);
        return FALSE;
    }
    if (info->type != CORVAX_PLUGIN_STANDARD && info->type != CORVAX_PLUGIN_LOADER &&
        info->type != CORVAX_PLUGIN_PROTOCOL) {
        corvax_debug_error("plugins", "%s: unknown plug-in type %d\n", where, int(info->type));
        return FALSE;
    }
    if (info->type == CORVAX_PLUGIN_PROTOCOL && info->extra_info == nullptr) {
        corvax_debug_error("plugins", "%s: a protocol without its protocol table\n", where);
        return FALSE;
    }
    // Ids are unique in the registry and the first to register wins. Dependencies are stored as
    // ids, so a duplicate would make them ambiguous.
    if (CorvaxPlugin *other = corvax_plugins_find_with_id(info->id)) {
        corvax_debug_warning("plugins", "%s: the id %s is taken by %s\n", where, info->id,
                             other->path != nullptr ? other->path : "a built-in plug-in");
        return FALSE;
    }
    plugins = g_list_append(plugins, plugin);
    if (info->type == CORVAX_PLUGIN_PROTOCOL)
        protocol_plugins = g_list_insert_sorted(protocol_plugins, plugin, compare_vexo);
    return TRUE;
}

// Loads the dependencies, runs the plug-in's load callback, then records the result. Loading a
// loaded plug-in succeeds at once. Dependencies brought in before a failure stay loaded.
gboolean corvax_plugin_load(CorvaxPlugin *plugin)
{
    g_return_val_if_fail(plugin != NULL, FALSE);
    g_return_val_if_fail(plugin->info != NULL, FALSE);
    if (plugin->loaded)
        return TRUE;
    CorvaxPluginInfo *info = plugin->info;
    // The user interface is compared only when a core exists; without one the requirement is not
    // checked.
    if (info->ui_requirement != nullptr && corvax_get_core() != nullptr &&
        g_strcmp0(info->ui_requirement, corvax_core_get_ui()) != 0) {
        set_error(plugin, "The plug-in needs another user interface.");
        corvax_debug_error("plugins", "%s needs the user interface %s\n", info->id, info->ui_requirement);
        return FALSE;
    }
    if (loading == nullptr)
        loading = new std::set<std::string>;
    // Finding the id here means this call is nested inside the load of the same plug-in. If A
    // needs B and B needs A, load(A) calls load(B), which calls load(A) again; that third call
    // returns FALSE, and B and then A fail in turn.
    if (loading->count(info->id) != 0) {
        corvax_debug_error("plugins", "%s depends on itself\n", info->id);
        return FALSE;
    }
    loading->insert(info->id);
    bool ok = true;
    // Stops at the first dependency that is missing or fails, and leaves a message on this plug-in
    // that names it.
    for (GList *d = info->dependencies; d != nullptr && ok; d = d->next) {
        const char *dep_id = static_cast<const char *>(d->data);
        CorvaxPlugin *dep = corvax_plugins_find_with_id(dep_id);
        if (dep == nullptr) {
            gchar *msg = g_strdup_printf("The required plug-in %s was not found.", dep_id);
            set_error(plugin, msg);
            g_free(msg);
            corvax_debug_error("plugins", "%s needs %s, which is missing\n", info->id, dep_id);
            ok = false;
        } else if (!corvax_plugin_load(dep)) {
            gchar *msg = g_strdup_printf("The required plug-in %s could not be loaded.", dep_id);
            set_error(plugin, msg);
            g_free(msg);
            ok = false;
        }
    }
    // Runs only once every dependency is loaded, so the callback can use them. A plug-in without a
    // load callback counts as loaded.
    if (ok && info->load != nullptr && !info->load(plugin)) {
        corvax_debug_error("plugins", "%s refused to load\n", info->id);
        // Whatever it connected before refusing goes with it.
        corvax_signals_disconnect_by_handle(plugin);
        corvax_prefs_disconnect_by_handle(plugin);
        ok = false;
    }
    // Removed on success and failure alike; an id left behind would make the next attempt look
    // like a dependency cycle.
    loading->erase(info->id);
    if (!ok)
        return FALSE;
    // Done only after success, so a failed load leaves no trace in its dependencies. The search
    // first keeps an id from being listed twice, and the copied string stays valid independently
    // of this plug-in's info.
    for (GList *d = info->dependencies; d != nullptr; d = d->next) {
        CorvaxPlugin *dep = corvax_plugins_find_with_id(static_cast<const char *>(d->data));
        if (dep != nullptr && g_list_find_custom(dep->dependent_plugins, info->id, (GCompareFunc)strcmp) == nullptr)
            dep->dependent_plugins = g_list_append(dep->dependent_plugins, g_strdup(info->id));
    }
    set_error(plugin, nullptr);
    plugin->loaded = TRUE;
    loaded_plugins = g_list_append(loaded_plugins, plugin);
    // Emitted last, so handlers already see the plug-in as loaded and in the loaded list.
    corvax_signal_emit(&plugins_handle, "plugin-load", plugin);
    return TRUE;
}

// Takes down the dependents, then the plug-in itself. If a dependent refuses, this plug-in stays
// loaded, but dependents that were already unloaded are not brought back.
gboolean corvax_plugin_unload(CorvaxPlugin *plugin)
{
    g_return_val_if_fail(plugin != NULL, FALSE);
    if (!plugin->loaded)
        return TRUE;
    CorvaxPluginInfo *info = plugin->info;
    // Those that need it go first.
    while (plugin->dependent_plugins != nullptr) {
        GList *head = plugin->dependent_plugins;
        // Dependents are held as ids, so one that has been destroyed resolves to null here and its
        // entry is simply dropped.
        CorvaxPlugin *dep = corvax_plugins_find_with_id(static_cast<const char *>(head->data));
        if (dep != nullptr && dep->loaded && !corvax_plugin_unload(dep))
            return FALSE;
        // The dependent's unload takes itself off this list; drop what is left of it.
        if (plugin->dependent_plugins == head) {
            g_free(head->data);
            plugin->dependent_plugins = g_list_delete_link(plugin->dependent_plugins, head);
        }
    }
    // By now no loaded dependent is left on the list. A refusal returns before any cleanup below,
    // so the plug-in keeps its connections and its loaded state.
    if (info->unload != nullptr && !info->unload(plugin)) {
        plugin->unloadable = TRUE;
        corvax_debug_error("plugins", "%s refused to unload\n", info->id);
        return FALSE;
    }
    // Undoes what loading added to each dependency. Without it, a dependency's later unload would
    // still list this plug-in as a dependent.
    for (GList *d = info->dependencies; d != nullptr; d = d->next) {
        CorvaxPlugin *dep = corvax_plugins_find_with_id(static_cast<const char *>(d->data));
        if (dep == nullptr)
            continue;
        GList *l = g_list_find_custom(dep->dependent_plugins, info->id, (GCompareFunc)strcmp);
        if (l != nullptr) {
            g_free(l->data);
            dep->dependent_plugins = g_list_delete_link(dep->dependent_plugins, l);
        }
    }
    // Everything opened or connected with the plug-in as its handle goes now, after the unload
    // callback, which could still use it. Left connected, these would call into a plug-in that has
    // shut down.
    corvax_request_close_with_handle(plugin);
    corvax_notify_close_with_handle(plugin);
    corvax_signals_disconnect_by_handle(plugin);
    corvax_prefs_disconnect_by_handle(plugin);
    plugin->loaded = FALSE;
    loaded_plugins = g_list_remove(loaded_plugins, plugin);
    corvax_signal_emit(&plugins_handle, "plugin-unload", plugin);
    return TRUE;
}

// The error is set before unloading and survives it, since unloading does not touch the text. The
// next successful load clears it.
void corvax_plugin_disable(CorvaxPlugin *plugin, const char *error)
{
    g_return_if_fail(plugin != NULL);
    set_error(plugin, error);
    if (plugin->loaded)
        corvax_plugin_unload(plugin);
}

// A refused unload ends the reload with the plug-in still loaded. Dependents taken down by the
// unload are not loaded again here.
gboolean corvax_plugin_reload(CorvaxPlugin *plugin)
{
    g_return_val_if_fail(plugin != NULL, FALSE);
    if (plugin->loaded && !corvax_plugin_unload(plugin))
        return FALSE;
    return corvax_plugin_load(plugin);
}

// Unloads, unlinks and frees the record; pointers to it are invalid afterwards. It also serves
// records that never registered, since removing an absent element from a list does nothing.
void corvax_plugin_destroy(CorvaxPlugin *plugin)
{
    g_return_if_fail(plugin != NULL);
    if (plugin->loaded)
        corvax_plugin_unload(plugin);
    plugins = g_list_remove(plugins, plugin);
    protocol_plugins = g_list_remove(protocol_plugins, plugin);
    // Normally unloading has already done this. It is repeated because the unload result is
    // ignored and a refusal would leave the freed record in the list.
    loaded_plugins = g_list_remove(loaded_plugins, plugin);
    // Runs while the record is complete and before the module handle is closed, as both info and
    // the callback can live inside the module.
    if (plugin->info != nullptr && plugin->info->destroy != nullptr)
        plugin->info->destroy(plugin);
    if (plugin->handle != nullptr)
        g_module_close(static_cast<GModule *>(plugin->handle));
    g_list_free_full(plugin->dependent_plugins, g_free);
    g_free(plugin->path);
    g_free(plugin->error);
    g_free(plugin);
}

gboolean corvax_plugin_is_loaded(const CorvaxPlugin *plugin)
{
    g_return_val_if_fail(plugin != NULL, FALSE);
    return plugin->loaded;
}

// The flag turns TRUE once the plug-in's own unload callback has refused, and nothing here resets
// it.
gboolean corvax_plugin_is_unloadable(const CorvaxPlugin *plugin)
{
    g_return_val_if_fail(plugin != NULL, FALSE);
    return plugin->unloadable;
}

// Generates one getter per text field of the info. The string is borrowed from the plug-in and is
// null if the field is unset; a record that has no info yet also gives null.
#define CORVAX_PLUGIN_INFO_GETTER(field)                                             \
    const gchar *corvax_plugin_get_##field(const CorvaxPlugin *plugin)               \
    {                                                                                 \
        g_return_val_if_fail(plugin != NULL, NULL);                                   \
        g_return_val_if_fail(plugin->info != NULL, NULL);                             \
        return plugin->info->field;                                                   \
    }

CORVAX_PLUGIN_INFO_GETTER(id)
CORVAX_PLUGIN_INFO_GETTER(name)
CORVAX_PLUGIN_INFO_GETTER(version)
CORVAX_PLUGIN_INFO_GETTER(summary)
CORVAX_PLUGIN_INFO_GETTER(description)
CORVAX_PLUGIN_INFO_GETTER(author)
CORVAX_PLUGIN_INFO_GETTER(homepage)

CorvaxPluginAction *corvax_plugin_action_new(const char *label, void (*callback)(CorvaxPluginAction *))
{
    g_return_val_if_fail(label != NULL, NULL);
    g_return_val_if_fail(callback != NULL, NULL);
    auto *action = g_new0(CorvaxPluginAction, 1);
    // The label is copied and belongs to the action, so the caller keeps its own string.
    action->label = g_strdup(label);
    action->callback = callback;
    return action;
}

void corvax_plugin_action_free(CorvaxPluginAction *action)
{
    g_return_if_fail(action != NULL);
    g_free(action->label);
    g_free(action);
}

/* --- All plug-ins --- */

void corvax_plugins_add_search_path(const char *path)
{
    g_return_if_fail(path != NULL);
    // An exact string match is ignored, so a directory is scanned once. Two spellings of one
    // directory, such as with and without a trailing slash, count as different.
    for (GList *l = search_paths; l != nullptr; l = l->next)
        if (strcmp(static_cast<const char *>(l->data), path) == 0)
            return;
    search_paths = g_list_append(search_paths, g_strdup(path));
}

// This is the live list, not a copy: callers must neither free nor change it.
GList *corvax_plugins_get_search_paths(void) { return search_paths; }

// Scans every search path for modules, then loads the protocols. Other kinds are only registered
// and wait for an explicit load.
void corvax_plugins_probe(const char *ext)
{
    // The extension is given without its dot: "so" becomes ".so". Null means the platform's usual
    // module suffix.
    const char *suffix = ext != nullptr ? ext : G_MODULE_SUFFIX;
    std::string dotted = std::string(".") + suffix;
    for (GList *l = search_paths; l != nullptr; l = l->next) {
        const char *dir = static_cast<const char *>(l->data);
        GDir *d = g_dir_open(dir, 0, nullptr);
        // A search path that does not exist or cannot be read is skipped, and the others are still
        // scanned.
        if (d == nullptr)
            continue;
        std::vector<std::string> files;
        while (const char *name = g_dir_read_name(d))
            files.emplace_back(name);
        g_dir_close(d);
        std::sort(files.begin(), files.end()); // the same order on every start
        for (const std::string &name : files) {
            gchar *path = g_build_filename(dir, name.c_str(), nullptr);
            if (is_native_plugin_file(path, dotted.c_str()))
                corvax_plugin_probe(path);
            g_free(path);
        }
    }
    // Runs after all directories, so a protocol can depend on a plug-in found in a later one.
    for (GList *l = protocol_plugins; l != nullptr;) {
        auto *plugin = static_cast<CorvaxPlugin *>(l->data);
        l = l->next;
        if (!plugin->loaded)
            corvax_plugin_load(plugin);
    }
}

// The result tells only whether registration worked. A protocol is also loaded at once, but a
// failure to do so is not reported to the caller.
gboolean corvax_plugins_register_builtin(CorvaxPlugin *plugin)
{
    g_return_val_if_fail(plugin != NULL, FALSE);
    plugin->native_plugin = TRUE;
    if (!corvax_plugin_register(plugin))
        return FALSE;
    if (plugin->info->type == CORVAX_PLUGIN_PROTOCOL)
        corvax_plugin_load(plugin);
    return TRUE;
}

// Loads the plug-ins named in a saved list. Each entry is tried as a full path, then by file name,
// then as an id, which is how built-in plug-ins are saved.
void corvax_plugins_load_saved(const char *key)
{
    g_return_if_fail(key != NULL);
    if (!corvax_prefs_exists(key))
        return;
    CorvaxPrefType type = corvax_prefs_get_type(key);
    if (type != CORVAX_PREF_PATH_LIST && type != CORVAX_PREF_STRING_LIST)
        return;
    for (GList *l = corvax_prefs_get_path_list(key); l != nullptr; l = l->next) {
        const char *name = static_cast<const char *>(l->data);
        CorvaxPlugin *plugin = corvax_plugins_find_with_filename(name);
        if (plugin == nullptr) {
            // The install folder may have moved since: match by file name alone.
            gchar *base = g_path_get_basename(name);
            // A saved "/old/plugins/foo.so" thus finds a registered "/new/plugins/foo.so".
            plugin = corvax_plugins_find_with_basename(base);
            g_free(base);
        }
        if (plugin == nullptr)
            plugin = corvax_plugins_find_with_id(name);
        if (plugin == nullptr) {
            corvax_debug_info("plugins", "Saved plug-in %s is not installed\n", name);
            continue;
        }
        // The loaded test matters because an earlier entry may already have pulled this one in as
        // a dependency.
        if (plugin->info->type == CORVAX_PLUGIN_STANDARD && !plugin->loaded)
            corvax_plugin_load(plugin);
    }
}

// Writes the loaded plug-ins in load order. Protocols are left out because probing and built-in
// registration load them without a saved entry.
void corvax_plugins_save_loaded(const char *key)
{
    g_return_if_fail(key != NULL);
    GList *names = nullptr;
    for (GList *l = loaded_plugins; l != nullptr; l = l->next) {
        auto *plugin = static_cast<CorvaxPlugin *>(l->data);
        if (plugin->info->type == CORVAX_PLUGIN_PROTOCOL)
            continue;
        names = g_list_append(names, const_cast<char *>(saved_name(plugin)));
    }
    corvax_prefs_set_path_list(key, names);
    // Frees only the links, since the strings belong to the plug-in records.
    g_list_free(names);
}

void corvax_plugins_unload_all(void)
{
    // Last loaded first, so that dependents go before what they need.
    while (loaded_plugins != nullptr) {
        auto *plugin = static_cast<CorvaxPlugin *>(g_list_last(loaded_plugins)->data);
        if (!corvax_plugin_unload(plugin)) {
            // A plug-in that refuses is marked unloaded and dropped by force; otherwise it would
            // stay last in the list and the loop would never end.
            plugin->loaded = FALSE;
            loaded_plugins = g_list_remove(loaded_plugins, plugin);
        }
    }
}

void corvax_plugins_destroy_all(void)
{
    // Each destroy removes the head from the list, so the loop always advances.
    while (plugins != nullptr)
        corvax_plugin_destroy(static_cast<CorvaxPlugin *>(plugins->data));
}

gboolean corvax_plugins_enabled(void) { return TRUE; }

// Names, unlike ids, may repeat; the first one registered is returned.
CorvaxPlugin *corvax_plugins_find_with_name(const char *name)
{
    g_return_val_if_fail(name != NULL, NULL);
    for (GList *l = plugins; l != nullptr; l = l->next) {
        auto *p = static_cast<CorvaxPlugin *>(l->data);
        if (g_strcmp0(p->info->name, name) == 0)
            return p;
    }
    return nullptr;
}

// Compares the path text exactly as it was probed, without resolving links or relative parts.
CorvaxPlugin *corvax_plugins_find_with_filename(const char *filename)
{
    g_return_val_if_fail(filename != NULL, NULL);
    for (GList *l = plugins; l != nullptr; l = l->next) {
        auto *p = static_cast<CorvaxPlugin *>(l->data);
        if (p->path != nullptr && strcmp(p->path, filename) == 0)
            return p;
    }
    return nullptr;
}

// If two directories hold files of the same name, the one registered first is returned. Built-in
// plug-ins have no path and never match.
CorvaxPlugin *corvax_plugins_find_with_basename(const char *basename)
{
    g_return_val_if_fail(basename != NULL, NULL);
    for (GList *l = plugins; l != nullptr; l = l->next) {
        auto *p = static_cast<CorvaxPlugin *>(l->data);
        if (p->path == nullptr)
            continue;
        gchar *base = g_path_get_basename(p->path);
        bool same = strcmp(base, basename) == 0;
        g_free(base);
        if (same)
            return p;
    }
    return nullptr;
}

CorvaxPlugin *corvax_plugins_find_with_id(const char *id)
{
    g_return_val_if_fail(id != NULL, NULL);
    for (GList *l = plugins; l != nullptr; l = l->next) {
        auto *p = static_cast<CorvaxPlugin *>(l->data);
        if (g_strcmp0(p->info->id, id) == 0)
            return p;
    }
    return nullptr;
}

// These three return the live lists, which change with each registration, load or unload. Take the
// next link before calling anything that may remove the current one.
GList *corvax_plugins_get_protocols(void) { return protocol_plugins; }
GList *corvax_plugins_get_loaded(void) { return loaded_plugins; }
GList *corvax_plugins_get_all(void) { return plugins; }

// Only the address matters: it identifies the instance on which the load and unload signals are
// emitted. The integer's value is never read.
void *corvax_plugins_get_handle(void) { return &plugins_handle; }

void corvax_plugins_init(void)
{
    // Registering twice keeps the first registration.
    corvax_signal_register(&plugins_handle, "plugin-load", corvax_marshal_VOID__POINTER, nullptr, 1,
                           corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_PLUGIN));
    corvax_signal_register(&plugins_handle, "plugin-unload", corvax_marshal_VOID__POINTER, nullptr, 1,
                           corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_PLUGIN));
}

void corvax_plugins_uninit(void)
{
    // Handlers connected with this handle go first, then the signals themselves. Plug-in records
    // are left alone, so destroy them beforehand while their unload signals still exist.
    corvax_signals_disconnect_by_handle(&plugins_handle);
    corvax_signals_unregister_by_instance(&plugins_handle);
    g_list_free_full(search_paths, g_free);
    search_paths = nullptr;
    delete loading;
    // Reset to null so that a later load allocates a new set instead of using the deleted one.
    loading = nullptr;
}

} // extern "C"
