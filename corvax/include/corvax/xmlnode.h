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

/* Small XML trees: built in code, parsed from text or files, written back as text. */

#include <glib.h>

G_BEGIN_DECLS

typedef enum {
    XMLNODE_TYPE_TAG,
    XMLNODE_TYPE_ATTRIB,
    XMLNODE_TYPE_DATA
} XMLNodeType;

typedef struct _xmlnode xmlnode;

struct _xmlnode {
    char *name;         /* element or attribute name */
    char *xmlns;        /* namespace of an element */
    XMLNodeType type;
    char *data;         /* text of a data node, value of an attribute */
    size_t data_sz;
    xmlnode *parent;
    xmlnode *child;     /* first child (attributes and data are children too) */
    xmlnode *lastchild;
    xmlnode *next;
    char *prefix;       /* namespace prefix of an element, NULL for none */
    GHashTable *namespace_map; /* prefix -> uri declared on this element */
};

xmlnode *xmlnode_new(const char *name);
xmlnode *xmlnode_new_child(xmlnode *parent, const char *name);
void xmlnode_insert_child(xmlnode *parent, xmlnode *child);
/* A path "a/b/c" walks down; namespaces are not compared. */
xmlnode *xmlnode_get_child(const xmlnode *parent, const char *name);
xmlnode *xmlnode_get_child_with_namespace(const xmlnode *parent, const char *name,
                                          const char *xmlns);
/* The next sibling element with the same name and namespace. */
xmlnode *xmlnode_get_next_twin(xmlnode *node);
/* Appends text; size -1 for a nul-terminated string. */
void xmlnode_insert_data(xmlnode *node, const char *data, gssize size);
/* The text of the node's own data children joined, new string; NULL when there is none. */
char *xmlnode_get_data(const xmlnode *node);
/* The same with markup tags of the text removed and entities decoded. */
char *xmlnode_get_data_unescaped(const xmlnode *node);

void xmlnode_set_attrib(xmlnode *node, const char *attr, const char *value);
void xmlnode_set_attrib_full(xmlnode *node, const char *attr, const char *xmlns,
                             const char *prefix, const char *value);
const char *xmlnode_get_attrib(const xmlnode *node, const char *attr);
const char *xmlnode_get_attrib_with_namespace(const xmlnode *node, const char *attr,
                                              const char *xmlns);
void xmlnode_remove_attrib(xmlnode *node, const char *attr);
void xmlnode_remove_attrib_with_namespace(xmlnode *node, const char *attr, const char *xmlns);

void xmlnode_set_namespace(xmlnode *node, const char *xmlns);
const char *xmlnode_get_namespace(xmlnode *node);
void xmlnode_set_prefix(xmlnode *node, const char *prefix);
const char *xmlnode_get_prefix(const xmlnode *node);
xmlnode *xmlnode_get_parent(const xmlnode *child);

/* Serialises the element (new string; *len gets its length when len is non-NULL). */
char *xmlnode_to_str(const xmlnode *node, int *len);
/* Indented, one element a line, with the XML declaration first. */
char *xmlnode_to_formatted_str(const xmlnode *node, int *len);
/* Parses one document; size -1 for a nul-terminated string. NULL when malformed. */
xmlnode *xmlnode_from_str(const char *str, gssize size);
xmlnode *xmlnode_copy(const xmlnode *src);
/* Frees the node and its subtree, unlinking it from its parent first. */
void xmlnode_free(xmlnode *node);

/* Reads dir/filename; description names the file in debug lines ("buddy list"),
 * process the debug category. A missing or malformed file gives NULL. */
xmlnode *xmlnode_from_file(const char *dir, const char *filename, const char *description,
                           const char *process);

G_END_DECLS
