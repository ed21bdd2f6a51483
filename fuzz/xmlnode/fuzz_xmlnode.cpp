/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The core's XML trees from outside text: parsed, walked as the readers of files and replies
// walk them, copied, written out and read back. What is written out must read back.

#include <corvax/xmlnode.h>

#include <cstdint>
#include <cstdlib>

namespace {

void walk(xmlnode *node, int depth)
{
    if (depth > 200)
        return;
    xmlnode_get_namespace(node);
    xmlnode_get_prefix(node);
    xmlnode_get_attrib(node, "name");
    xmlnode_get_attrib_with_namespace(node, "lang", "http://www.w3.org/XML/1998/namespace");
    g_free(xmlnode_get_data(node));
    g_free(xmlnode_get_data_unescaped(node));
    for (xmlnode *c = node->child; c != nullptr; c = c->next)
        if (c->type == XMLNODE_TYPE_TAG)
            walk(c, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    xmlnode *node = xmlnode_from_str(reinterpret_cast<const char *>(data), gssize(size));
    if (node == nullptr)
        return 0;
    walk(node, 0);
    xmlnode *copy = xmlnode_copy(node);
    int len = 0;
    char *text = xmlnode_to_str(node, &len);
    char *formatted = xmlnode_to_formatted_str(copy, nullptr);
    if (text != nullptr) {
        xmlnode *again = xmlnode_from_str(text, len);
        if (again == nullptr)
            abort(); // what the core writes it cannot read back
        walk(again, 0);
        xmlnode_free(again);
    }
    g_free(text);
    g_free(formatted);
    xmlnode_free(copy);
    xmlnode_free(node);
    return 0;
}
