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
#include "gtkblist-theme.h"

#include <glib/gi18n-lib.h>

namespace {

// Holds the look of the buddy list as a GObject theme: background colours, text fonts and a column
// layout. This private record owns its pointers, and NULL in one means that the theme does not set
// that value. Values come in through GObject properties or the C setters, and both ways end in the
// same copying helpers, so callers keep ownership of what they pass. The getters lend out the
// stored pointers. color_slot and font_slot map property ids to fields, and reading, writing and
// finalizing all rely on that mapping.
struct MoxtelBlistThemePrivate {
    gdouble opacity;
    GdkColor *bgcolor;
    MoxtelBlistLayout *layout;
    GdkColor *expanded_color;
    MoxtelThemeFont *expanded;
    GdkColor *collapsed_color;
    MoxtelThemeFont *collapsed;
    GdkColor *contact_color;
    MoxtelThemeFont *contact;
    MoxtelThemeFont *online;
    MoxtelThemeFont *away;
    MoxtelThemeFont *offline;
    MoxtelThemeFont *idle;
    MoxtelThemeFont *message;
    MoxtelThemeFont *message_nick_said;
    MoxtelThemeFont *status;
};

// GObject property ids start at 1, so the zero entry is a placeholder. theme_finalize walks from
// PROP_BACKGROUND_COLOR to PROP_STATUS, so a new colour or font id must lie between these two to
// be released.
enum {
    PROP_ZERO,
    PROP_BACKGROUND_COLOR,
    PROP_OPACITY,
    PROP_LAYOUT,
    PROP_EXPANDED_COLOR,
    PROP_EXPANDED_TEXT,
    PROP_COLLAPSED_COLOR,
    PROP_COLLAPSED_TEXT,
    PROP_CONTACT_COLOR,
    PROP_CONTACT,
    PROP_ONLINE,
    PROP_AWAY,
    PROP_OFFLINE,
    PROP_IDLE,
    PROP_MESSAGE,
    PROP_MESSAGE_NICK_SAID,
    PROP_STATUS,
};

// Set in theme_class_init and needed by theme_finalize to hand the object on to the base class.
gpointer parent_class = nullptr;

// The record exists from theme_init until theme_finalize frees it, so the result is usable for the
// whole life of a constructed theme.
MoxtelBlistThemePrivate *priv_of(MoxtelBlistTheme *theme)
{
    return static_cast<MoxtelBlistThemePrivate *>(theme->priv);
}

// Makes a deep copy: the face string and the GdkColor are duplicated, so original and copy can be
// freed independently. A NULL font gives NULL, and a NULL face or colour stays NULL in the copy.
MoxtelThemeFont *copy_font(const MoxtelThemeFont *font)
{
    if (font == nullptr)
        return nullptr;
    auto *copy = g_new0(MoxtelThemeFont, 1);
    copy->font = g_strdup(font->font);
    g_strlcpy(copy->color, font->color, sizeof copy->color);
    copy->gdkcolor = font->gdkcolor != nullptr ? gdk_color_copy(font->gdkcolor) : nullptr;
    return copy;
}

// Releases the slot's old colour and stores a copy of the new one. Passing NULL empties the slot,
// which is how theme_finalize uses it.
void replace_color(GdkColor **slot, const GdkColor *color)
{
    if (*slot != nullptr)
        gdk_color_free(*slot);
    *slot = color != nullptr ? gdk_color_copy(color) : nullptr;
}

// Does for fonts what replace_color does for colours. An empty slot needs no check because
// moxtel_theme_font_free accepts NULL.
void replace_font(MoxtelThemeFont **slot, const MoxtelThemeFont *font)
{
    moxtel_theme_font_free(*slot);
    *slot = copy_font(font);
}

// The colour or font slot of a property id; NULL for the others.
GdkColor **color_slot(MoxtelBlistThemePrivate *p, guint prop)
{
    // The address of the field is returned, not its value, so that one lookup serves both reading
    // and replacing. NULL means that the id is no colour, and the callers then try font_slot.
    switch (prop) {
    case PROP_BACKGROUND_COLOR: return &p->bgcolor;
    case PROP_EXPANDED_COLOR: return &p->expanded_color;
    case PROP_COLLAPSED_COLOR: return &p->collapsed_color;
    case PROP_CONTACT_COLOR: return &p->contact_color;
    default: return nullptr;
    }
}

// A font property missing from this switch would be reported as an invalid id on reading and
// writing, and its field would not be freed at the end.
MoxtelThemeFont **font_slot(MoxtelBlistThemePrivate *p, guint prop)
{
    switch (prop) {
    case PROP_EXPANDED_TEXT: return &p->expanded;
    case PROP_COLLAPSED_TEXT: return &p->collapsed;
    case PROP_CONTACT: return &p->contact;
    case PROP_ONLINE: return &p->online;
    case PROP_AWAY: return &p->away;
    case PROP_OFFLINE: return &p->offline;
    case PROP_IDLE: return &p->idle;
    case PROP_MESSAGE: return &p->message;
    case PROP_MESSAGE_NICK_SAID: return &p->message_nick_said;
    case PROP_STATUS: return &p->status;
    default: return nullptr;
    }
}

// Colours and fonts leave under different ownership. A boxed colour is copied into the GValue,
// while fonts and the layout go out as plain pointers that still belong to the theme and last
// until the value is replaced or the theme ends.
void theme_get_property(GObject *obj, guint prop, GValue *value, GParamSpec *pspec)
{
    MoxtelBlistThemePrivate *p = priv_of(MOXTEL_BLIST_THEME(obj));
    if (GdkColor **c = color_slot(p, prop))
        g_value_set_boxed(value, *c);
    else if (MoxtelThemeFont **f = font_slot(p, prop))
        g_value_set_pointer(value, *f);
    else if (prop == PROP_LAYOUT)
        g_value_set_pointer(value, p->layout);
    else if (prop == PROP_OPACITY)
        g_value_set_double(value, p->opacity);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(obj, prop, pspec);
}

// The colour and font helpers copy the incoming value, so a caller may free its own afterwards;
// the theme loader depends on this. A NULL value clears the field.
void theme_set_property(GObject *obj, guint prop, const GValue *value, GParamSpec *pspec)
{
    MoxtelBlistTheme *theme = MOXTEL_BLIST_THEME(obj);
    MoxtelBlistThemePrivate *p = priv_of(theme);
    if (GdkColor **c = color_slot(p, prop))
        replace_color(c, static_cast<const GdkColor *>(g_value_get_boxed(value)));
    else if (MoxtelThemeFont **f = font_slot(p, prop))
        replace_font(f, static_cast<const MoxtelThemeFont *>(g_value_get_pointer(value)));
    else if (prop == PROP_LAYOUT)
        moxtel_blist_theme_set_layout(
            theme, static_cast<const MoxtelBlistLayout *>(g_value_get_pointer(value)));
    else if (prop == PROP_OPACITY)
        p->opacity = g_value_get_double(value);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(obj, prop, pspec);
}

// Runs before g_object_new applies any properties, so the setters find a zeroed record in which
// the first replacement has nothing to free.
void theme_init(GTypeInstance *instance, gpointer)
{
    MOXTEL_BLIST_THEME(instance)->priv = g_new0(MoxtelBlistThemePrivate, 1);
}

void theme_finalize(GObject *obj)
{
    MoxtelBlistTheme *theme = MOXTEL_BLIST_THEME(obj);
    MoxtelBlistThemePrivate *p = priv_of(theme);
    // Ids that are neither colour nor font, such as PROP_LAYOUT, match no slot and are passed
    // over. That is why the layout is freed separately below.
    for (guint prop = PROP_BACKGROUND_COLOR; prop <= PROP_STATUS; prop++) {
        if (GdkColor **c = color_slot(p, prop))
            replace_color(c, nullptr);
        else if (MoxtelThemeFont **f = font_slot(p, prop))
            replace_font(f, nullptr);
    }
    g_free(p->layout);
    g_free(p);
    theme->priv = nullptr;
    // The base class finishes last, after this class has let go of its own data, because its
    // finalize ends the object itself.
    G_OBJECT_CLASS(parent_class)->finalize(obj);
}

// Connects the property handlers and finalize, then installs the properties. The handlers must be
// in place first, since GObject checks for them when a readable or writable property is installed.
void theme_class_init(gpointer klass, gpointer)
{
    parent_class = g_type_class_peek_parent(klass);
    GObjectClass *oc = G_OBJECT_CLASS(klass);
    oc->get_property = theme_get_property;
    oc->set_property = theme_set_property;
    oc->finalize = theme_finalize;

    const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE);
    // Boxed with GDK_TYPE_COLOR, so GObject knows the type and can copy and free the colours it
    // carries.
    auto color = [&](guint id, const char *name, const char *nick, const char *blurb) {
        g_object_class_install_property(
            oc, id, g_param_spec_boxed(name, _(nick), _(blurb), GDK_TYPE_COLOR, rw));
    };
    // A pointer property carries a bare address: GObject neither checks what it points to nor
    // copies it. Callers must pass the right struct, and theme_set_property has to make the copy.
    auto pointer = [&](guint id, const char *name, const char *nick, const char *blurb) {
        g_object_class_install_property(oc, id, g_param_spec_pointer(name, _(nick), _(blurb), rw));
    };
    color(PROP_BACKGROUND_COLOR, "background-color", "Background Color",
          "The background color for the buddy list");
    pointer(PROP_LAYOUT, "layout", "Layout",
            "The layout of icons, name, and status of the buddy list");
    color(PROP_EXPANDED_COLOR, "expanded-color", "Expanded Background Color",
          "The background color of an expanded group");
    pointer(PROP_EXPANDED_TEXT, "expanded-text", "Expanded Text",
            "The text information for when a group is expanded");
    color(PROP_COLLAPSED_COLOR, "collapsed-color", "Collapsed Background Color",
          "The background color of a collapsed group");
    pointer(PROP_COLLAPSED_TEXT, "collapsed-text", "Collapsed Text",
            "The text information for when a group is collapsed");
    color(PROP_CONTACT_COLOR, "contact-color", "Contact/Chat Background Color",
          "The background color of a contact or chat");
    pointer(PROP_CONTACT, "contact", "Contact Text",
            "The text information for when a contact is expanded");
    pointer(PROP_ONLINE, "online", "Online Text",
            "The text information for when a buddy is online");
    pointer(PROP_AWAY, "away", "Away Text", "The text information for when a buddy is away");
    pointer(PROP_OFFLINE, "offline", "Offline Text",
            "The text information for when a buddy is offline");
    pointer(PROP_IDLE, "idle", "Idle Text", "The text information for when a buddy is idle");
    pointer(PROP_MESSAGE, "message", "Message Text",
            "The text information for when a buddy has an unread message");
    // GObject treats underscores and dashes in property names as equal, so this name can be looked
    // up in either spelling.
    pointer(PROP_MESSAGE_NICK_SAID, "message_nick_said", "Message (Nick Said) Text",
            "The text information for when a chat has an unread message that mentions your "
            "nickname");
    pointer(PROP_STATUS, "status", "Status Text", "The text information for a buddy's status");
}

} // namespace

extern "C" {

// Both arguments are copied and both may be NULL. Without a colour the zeroed record has an empty
// colour text, and the two colour getters return NULL.
MoxtelThemeFont *moxtel_theme_font_new(const gchar *face, const GdkColor *color)
{
    auto *font = g_new0(MoxtelThemeFont, 1);
    font->font = g_strdup(face);
    if (color != nullptr)
        moxtel_theme_font_set_color(font, color);
    return font;
}

// Accepts NULL, which replace_font and the loader's cleanup count on for values that were not set.
void moxtel_theme_font_free(MoxtelThemeFont *font)
{
    if (font == nullptr)
        return;
    g_free(font->font);
    if (font->gdkcolor != nullptr)
        gdk_color_free(font->gdkcolor);
    g_free(font);
}

// Unlike moxtel_theme_font_new, this refuses a NULL face and leaves the old one in place.
void moxtel_theme_font_set_font_face(MoxtelThemeFont *font, const gchar *face)
{
    g_return_if_fail(font);
    g_return_if_fail(face);
    // Copied before the old string is freed, so face may be the font's own current string.
    gchar *copy = g_strdup(face);
    g_free(font->font);
    font->font = copy;
}

// Keeps the GdkColor and its text form in step; changing one without the other would make the two
// colour getters disagree. NULL clears both.
void moxtel_theme_font_set_color(MoxtelThemeFont *font, const GdkColor *color)
{
    g_return_if_fail(font);
    if (font->gdkcolor != nullptr)
        gdk_color_free(font->gdkcolor);
    font->gdkcolor = color != nullptr ? gdk_color_copy(color) : nullptr;
    // GdkColor channels have 16 bits and the text uses 8, so the high byte of each is kept: red
    // 0xffff, green 0x8000 and blue 0 give "#ff8000".
    if (color != nullptr)
        g_snprintf(font->color, sizeof font->color, "#%02x%02x%02x", color->red >> 8,
                   color->green >> 8, color->blue >> 8);
    else
        font->color[0] = '\0';
}

// The string belongs to the font and is valid until the face is changed or the font is freed. It
// is NULL when no face was given.
const gchar *moxtel_theme_font_get_font_face(MoxtelThemeFont *font)
{
    g_return_val_if_fail(font, NULL);
    return font->font;
}

const GdkColor *moxtel_theme_font_get_color(MoxtelThemeFont *font)
{
    g_return_val_if_fail(font, NULL);
    return font->gdkcolor;
}

// Gives the "#rrggbb" text for use in markup or settings, and turns the empty text of a font
// without a colour into NULL, so callers have one value to test for.
const gchar *moxtel_theme_font_get_color_describe(MoxtelThemeFont *font)
{
    g_return_val_if_fail(font, NULL);
    return font->color[0] != '\0' ? font->color : nullptr;
}

GType moxtel_blist_theme_get_type(void)
{
    static gsize type = 0;
    // Registration happens once across threads. The type info names theme_class_init, run once for
    // the class, and theme_init, run for each new object.
    if (g_once_init_enter(&type)) {
        static const GTypeInfo info = {sizeof(MoxtelBlistThemeClass), nullptr, nullptr,
                                       theme_class_init, nullptr, nullptr,
                                       sizeof(MoxtelBlistTheme), 0, theme_init, nullptr};
        g_once_init_leave(&type, g_type_register_static(CORVAX_TYPE_THEME, "MoxtelBlistTheme",
                                                        &info, static_cast<GTypeFlags>(0)));
    }
    return type;
}

// Generates a getter that returns the stored pointer itself, so callers must not free it and must
// copy what they want to keep past the next set. An object of another type gives a GLib critical
// message and NULL.
#define THEME_GETTER(type, fn, field)                              \
    type moxtel_blist_theme_get_##fn(MoxtelBlistTheme *theme)      \
    {                                                              \
        g_return_val_if_fail(MOXTEL_IS_BLIST_THEME(theme), NULL);  \
        return priv_of(theme)->field;                              \
    }
// The generated setter uses replace_color just as the property does, so both ways copy the colour
// and accept NULL to clear it. It sends no property notification of its own.
#define COLOR_SETTER(fn, field)                                                   \
    void moxtel_blist_theme_set_##fn(MoxtelBlistTheme *theme, const GdkColor *c) \
    {                                                                             \
        g_return_if_fail(MOXTEL_IS_BLIST_THEME(theme));                           \
        replace_color(&priv_of(theme)->field, c);                                 \
    }
// The font counterpart, which goes through replace_font and so takes a deep copy.
#define FONT_SETTER(fn, field)                                                           \
    void moxtel_blist_theme_set_##fn(MoxtelBlistTheme *theme, const MoxtelThemeFont *f) \
    {                                                                                    \
        g_return_if_fail(MOXTEL_IS_BLIST_THEME(theme));                                  \
        replace_font(&priv_of(theme)->field, f);                                         \
    }
// Expands to a getter and a setter for one field. The first argument completes the public function
// name and the second names the field in the private record.
#define COLOR_PROP(fn, field) THEME_GETTER(GdkColor *, fn, field) COLOR_SETTER(fn, field)
#define FONT_PROP(fn, field) THEME_GETTER(MoxtelThemeFont *, fn, field) FONT_SETTER(fn, field)

// The public name and the field often differ: unread_message_text_info reads and writes the field
// message. The layout gets just a getter here because its setter is written out below.
COLOR_PROP(background_color, bgcolor)
COLOR_PROP(expanded_background_color, expanded_color)
FONT_PROP(expanded_text_info, expanded)
COLOR_PROP(collapsed_background_color, collapsed_color)
FONT_PROP(collapsed_text_info, collapsed)
COLOR_PROP(contact_color, contact_color)
FONT_PROP(contact_text_info, contact)
FONT_PROP(online_text_info, online)
FONT_PROP(away_text_info, away)
FONT_PROP(offline_text_info, offline)
FONT_PROP(idle_text_info, idle)
FONT_PROP(unread_message_text_info, message)
FONT_PROP(unread_message_nick_said_text_info, message_nick_said)
FONT_PROP(status_text_info, status)
THEME_GETTER(MoxtelBlistLayout *, layout, layout)

gdouble moxtel_blist_theme_get_opacity(MoxtelBlistTheme *theme)
{
    // Something that is not a theme counts as fully opaque.
    g_return_val_if_fail(MOXTEL_IS_BLIST_THEME(theme), 1.0);
    return priv_of(theme)->opacity;
}

void moxtel_blist_theme_set_opacity(MoxtelBlistTheme *theme, gdouble opacity)
{
    g_return_if_fail(MOXTEL_IS_BLIST_THEME(theme));
    // Stored as given, with no limiting to the range from 0 to 1.
    priv_of(theme)->opacity = opacity;
}

// Also serves the "layout" property. The struct is copied, so the loader can pass the address of a
// local one; NULL removes the layout.
void moxtel_blist_theme_set_layout(MoxtelBlistTheme *theme, const MoxtelBlistLayout *layout)
{
    g_return_if_fail(MOXTEL_IS_BLIST_THEME(theme));
    MoxtelBlistThemePrivate *p = priv_of(theme);
    g_free(p->layout);
    // A bytewise copy is complete because the layout consists of column numbers and a flag, with
    // nothing behind a pointer. A pointer member added later would be shared between the copies.
    p->layout = layout != nullptr ? static_cast<MoxtelBlistLayout *>(
                                        g_memdup2(layout, sizeof *layout))
                                  : nullptr;
}

} // extern "C"
