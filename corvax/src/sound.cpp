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
#include <corvax/sound.h>

#include <corvax/prefs.h>
#include <corvax/status.h>

#include <cstring>

namespace {

CorvaxSoundUiOps *sound_ui_ops = nullptr;
int sounds_handle;

enum { STATUS_AVAILABLE = 1, STATUS_AWAY = 2, STATUS_ALWAYS = 3 };

gboolean status_allows(const CorvaxAccount *account)
{
    if (account == nullptr)
        return TRUE;
    const int when = corvax_prefs_get_int("/corvax/sound/while_status");
    if (when == STATUS_ALWAYS)
        return TRUE;
    const gboolean available = corvax_presence_is_available(corvax_account_get_presence(account));
    return when == STATUS_AWAY ? !available : available;
}

// Sound themes: event option -> file name inside the theme folder.
gpointer sound_theme_parent_class = nullptr;

GHashTable *files_of(CorvaxSoundTheme *theme) { return static_cast<GHashTable *>(theme->priv); }

void sound_theme_init(GTypeInstance *instance, gpointer)
{
    CORVAX_SOUND_THEME(instance)->priv =
        g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
}

void sound_theme_finalize(GObject *obj)
{
    CorvaxSoundTheme *theme = CORVAX_SOUND_THEME(obj);
    g_hash_table_destroy(files_of(theme));
    theme->priv = nullptr;
    G_OBJECT_CLASS(sound_theme_parent_class)->finalize(obj);
}

void sound_theme_class_init(gpointer klass, gpointer)
{
    sound_theme_parent_class = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = sound_theme_finalize;
}

} // namespace

extern "C" {

void corvax_sound_set_ui_ops(CorvaxSoundUiOps *ops)
{
    if (sound_ui_ops != nullptr && sound_ui_ops->uninit != nullptr)
        sound_ui_ops->uninit();
    sound_ui_ops = ops;
    if (ops != nullptr && ops->init != nullptr)
        ops->init();
}

CorvaxSoundUiOps *corvax_sound_get_ui_ops(void) { return sound_ui_ops; }

void corvax_sound_play_file(const char *filename, const CorvaxAccount *account)
{
    g_return_if_fail(filename != NULL);
    if (sound_ui_ops == nullptr || sound_ui_ops->play_file == nullptr || !status_allows(account))
        return;
    sound_ui_ops->play_file(filename);
}

void corvax_sound_play_event(CorvaxSoundEventID event, const CorvaxAccount *account)
{
    if (sound_ui_ops == nullptr || sound_ui_ops->play_event == nullptr || !status_allows(account))
        return;
    sound_ui_ops->play_event(event);
}

void corvax_sound_uninit(void)
{
    CorvaxSoundUiOps *ops = sound_ui_ops;
    sound_ui_ops = nullptr;
    if (ops != nullptr && ops->uninit != nullptr)
        ops->uninit();
}

void *corvax_sounds_get_handle(void) { return &sounds_handle; }

GType corvax_sound_theme_get_type(void)
{
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        static const GTypeInfo info = {sizeof(CorvaxSoundThemeClass), nullptr, nullptr,
                                       sound_theme_class_init, nullptr, nullptr,
                                       sizeof(CorvaxSoundTheme), 0, sound_theme_init, nullptr};
        g_once_init_leave(&type, g_type_register_static(CORVAX_TYPE_THEME, "CorvaxSoundTheme",
                                                        &info, static_cast<GTypeFlags>(0)));
    }
    return type;
}

const gchar *corvax_sound_theme_get_file(CorvaxSoundTheme *theme, const gchar *event)
{
    g_return_val_if_fail(CORVAX_IS_SOUND_THEME(theme), NULL);
    g_return_val_if_fail(event != NULL, NULL);
    return static_cast<const gchar *>(g_hash_table_lookup(files_of(theme), event));
}

gchar *corvax_sound_theme_get_file_full(CorvaxSoundTheme *theme, const gchar *event)
{
    const gchar *file = corvax_sound_theme_get_file(theme, event);
    const gchar *dir = corvax_theme_get_dir(CORVAX_THEME(theme));
    // The name comes from the theme's own file: keep it inside the folder.
    if (file == nullptr || dir == nullptr || std::strchr(file, '/') != nullptr ||
        std::strcmp(file, "..") == 0)
        return nullptr;
    return g_build_filename(dir, file, NULL);
}

void corvax_sound_theme_set_file(CorvaxSoundTheme *theme, const gchar *event,
                                 const gchar *filename)
{
    g_return_if_fail(CORVAX_IS_SOUND_THEME(theme));
    g_return_if_fail(event != NULL);
    if (filename != nullptr)
        g_hash_table_replace(files_of(theme), g_strdup(event), g_strdup(filename));
    else
        g_hash_table_remove(files_of(theme), event);
}

} // extern "C"
