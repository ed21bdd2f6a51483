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
#include <corvax/debug.h>
#include <corvax/xmlnode.h>

#include <glib/gstdio.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string.h>

#include <climits>
#include <string>

namespace {

// Documents larger than this are refused rather than parsed. Files of the user folder are
// read whole up to it; the parser's own lookup limit (about 10 MB) is lifted for them,
// while outside input keeps every limit of the parser.
constexpr gsize MAX_DOCUMENT = 64 * 1024 * 1024;

// The name may be null, which is how data nodes are made. The zeroed memory leaves all links,
// strings and the namespace map null.
xmlnode *new_node(const char *name, XMLNodeType type)
{
    auto *node = g_new0(xmlnode, 1);
    node->name = g_strdup(name);
    node->type = type;
    return node;
}

// Frees the node with everything below it but doesn't touch its parent or siblings, so a node that
// still hangs in a tree must go through unlink_child first. Recursion follows the depth of the
// tree.
void free_tree(xmlnode *node)
{
    xmlnode *c = node->child;
    while (c != nullptr) {
        // Read before the child is freed, as the link lives in the child.
        xmlnode *next = c->next;
        free_tree(c);
        c = next;
    }
    g_free(node->name);
    g_free(node->data);
    g_free(node->xmlns);
    g_free(node->prefix);
    if (node->namespace_map != nullptr)
        g_hash_table_destroy(node->namespace_map);
    g_free(node);
}

// Siblings are linked forward only, so the list is walked to find the predecessor. A child that
// isn't in the list leaves everything unchanged.
void unlink_child(xmlnode *parent, xmlnode *child)
{
    xmlnode *prev = nullptr;
    for (xmlnode *c = parent->child; c != nullptr; prev = c, c = c->next) {
        if (c != child)
            continue;
        if (prev != nullptr)
            prev->next = c->next;
        else
            parent->child = c->next;
        // Without this, the next append would write through a pointer to a removed node. Removing
        // the sole child sets it to null, together with parent->child.
        if (parent->lastchild == c)
            parent->lastchild = prev;
        // Both links are cleared so that the node can be inserted elsewhere: insert_child demands
        // a null parent and doesn't reset next.
        c->next = nullptr;
        c->parent = nullptr;
        return;
    }
}

void escape_into(std::string &out, const char *text, gssize len)
{
    // Quotes are escaped along with the markup characters, which the single-quoted attributes of
    // to_str rely on. A len of -1 means the text ends at its NUL.
    gchar *esc = g_markup_escape_text(text, len);
    out += esc;
    g_free(esc);
}

bool has_data_child(const xmlnode *node)
{
    for (const xmlnode *c = node->child; c != nullptr; c = c->next)
        if (c->type == XMLNODE_TYPE_DATA)
            return true;
    return false;
}

// Writes a tag and its subtree. Attributes, text and tags share one child list, so it is walked
// twice: once for the attributes inside the start tag, once for the content.
void to_str(const xmlnode *node, std::string &out, bool formatting, int depth)
{
    std::string name = node->prefix != nullptr ? std::string(node->prefix) + ":" + node->name
                                               : std::string(node->name);
    if (formatting)
        out.append(size_t(depth), '\t');
    out += '<';
    out += name;

    if (node->namespace_map != nullptr) {
        GHashTableIter iter;
        gpointer key, value;
        g_hash_table_iter_init(&iter, node->namespace_map);
        while (g_hash_table_iter_next(&iter, &key, &value)) {
            const char *k = static_cast<const char *>(key);
            // An empty key stands for the default namespace and is written as a plain xmlns.
            out += *k != '\0' ? std::string(" xmlns:") + k + "='" : std::string(" xmlns='");
            escape_into(out, static_cast<const char *>(value), -1);
            out += '\'';
        }
    }
    // An unprefixed node declares its namespace only when it differs from its parent's, so nested
    // unprefixed nodes of one namespace declare it once. An empty key in the map has already
    // written a default, and a second one would be a duplicate attribute.
    if (node->xmlns != nullptr && node->prefix == nullptr &&
        (node->parent == nullptr || node->parent->xmlns == nullptr ||
         strcmp(node->xmlns, node->parent->xmlns) != 0) &&
        (node->namespace_map == nullptr || !g_hash_table_contains(node->namespace_map, ""))) {
        out += " xmlns='";
        escape_into(out, node->xmlns, -1);
        out += '\'';
    }
    bool children = false;
    for (const xmlnode *c = node->child; c != nullptr; c = c->next) {
        if (c->type != XMLNODE_TYPE_ATTRIB) {
            // Any text or tag child counts, even empty text, so a node with one empty data child
            // becomes <a></a> rather than <a/>.
            children = true;
            continue;
        }
        out += ' ';
        if (c->prefix != nullptr) {
            out += c->prefix;
            out += ':';
        }
        out += c->name;
        out += "='";
        escape_into(out, c->data != nullptr ? c->data : "", -1);
        out += '\'';
    }
    if (!children) {
        out += "/>";
        if (formatting)
            out += '\n';
        return;
    }
    out += '>';
    // Text is kept exactly: only elements without text get line breaks and indents.
    bool pretty = formatting && !has_data_child(node);
    if (pretty)
        out += '\n';
    for (const xmlnode *c = node->child; c != nullptr; c = c->next) {
        // Passing pretty rather than formatting switches layout off for the whole subtree of a
        // node with text, as an added line break there would become part of the text.
        if (c->type == XMLNODE_TYPE_TAG)
            to_str(c, out, pretty, depth + 1);
        else if (c->type == XMLNODE_TYPE_DATA && c->data_sz > 0)
            escape_into(out, c->data, gssize(c->data_sz));
    }
    if (pretty)
        out.append(size_t(depth), '\t');
    out += "</";
    out += name;
    out += '>';
    // Depends on formatting, not pretty: an element with text stays on one line, but that line
    // still has to end before the next sibling.
    if (formatting)
        out += '\n';
}

// Gives the caller a copy to release with g_free. The reported length stops at INT_MAX, though the
// copy itself isn't shortened.
char *finish(std::string &out, int *len)
{
    if (len != nullptr)
        *len = out.size() > size_t(INT_MAX) ? INT_MAX : int(out.size());
    return g_strndup(out.data(), out.size());
}

const char *to_cstr(const xmlChar *s) { return reinterpret_cast<const char *>(s); }

// Without entity substitution libxml2 keeps each '&' of an attribute value as "&#38;" in the
// tree, and namespace names come from there as they are; every '&' is written that way, so
// one pass gives the name back.
gchar *ns_name(const xmlChar *href)
{
    std::string out;
    for (const char *p = href != nullptr ? to_cstr(href) : ""; *p != '\0';) {
        // The '&' just written is never looked at again, so "&#38;#38;" gives "&#38;" and not a
        // bare '&'. A null href gives an empty string.
        if (strncmp(p, "&#38;", 5) == 0) {
            out += '&';
            p += 5;
        } else {
            out += *p++;
        }
    }
    return g_strdup(out.c_str());
}

// Copies a libxml2 element and all below it into our own nodes. Nothing in the result points into
// the document, which parse_document frees right afterwards.
xmlnode *convert(xmlNode *src, xmlnode *parent)
{
    xmlnode *node = parent != nullptr ? xmlnode_new_child(parent, to_cstr(src->name)) : xmlnode_new(to_cstr(src->name));
    if (src->ns != nullptr) {
        if (src->ns->href != nullptr)
            node->xmlns = ns_name(src->ns->href);
        if (src->ns->prefix != nullptr)
            node->prefix = g_strdup(to_cstr(src->ns->prefix));
    }
    for (xmlNs *ns = src->nsDef; ns != nullptr; ns = ns->next) {
        if (ns->prefix == nullptr)
            continue; // the default namespace is node->xmlns
        // Created on the first prefixed declaration, so nodes without one keep a null map. The
        // table owns its keys and values and frees them with itself.
        if (node->namespace_map == nullptr)
            node->namespace_map = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
        g_hash_table_insert(node->namespace_map, g_strdup(to_cstr(ns->prefix)), ns_name(ns->href));
    }
    for (xmlAttr *a = src->properties; a != nullptr; a = a->next) {
        // The result can be null for an empty attribute, hence the fallback to "" below, since the
        // setters refuse a null value. It belongs to libxml2's allocator and goes back through
        // xmlFree.
        xmlChar *value = xmlNodeListGetString(src->doc, a->children, 1);
        if (a->ns != nullptr) {
            gchar *href = ns_name(a->ns->href);
            xmlnode_set_attrib_full(node, to_cstr(a->name), href, to_cstr(a->ns->prefix),
                                    value != nullptr ? to_cstr(value) : "");
            g_free(href);
        } else
            xmlnode_set_attrib(node, to_cstr(a->name), value != nullptr ? to_cstr(value) : "");
        xmlFree(value);
    }
    for (xmlNode *c = src->children; c != nullptr; c = c->next) {
        switch (c->type) {
        case XML_ELEMENT_NODE:
            convert(c, node);
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            // Each piece of text becomes a data child of its own at its place among the tags;
            // xmlnode_get_data joins them again.
            if (c->content != nullptr)
                xmlnode_insert_data(node, to_cstr(c->content), -1);
            break;
        default: // comments, processing instructions, entity references: not data
            break;
        }
    }
    return node;
}

// Given to libxml2 as its message handler to swallow what it would otherwise print.
void silent_errors(void *, const char *, ...) {}

} // namespace

extern "C" {

xmlnode *xmlnode_new(const char *name)
{
    g_return_val_if_fail(name != NULL && *name != '\0', NULL);
    return new_node(name, XMLNODE_TYPE_TAG);
}

xmlnode *xmlnode_new_child(xmlnode *parent, const char *name)
{
    g_return_val_if_fail(parent != NULL, NULL);
    g_return_val_if_fail(name != NULL && *name != '\0', NULL);
    xmlnode *node = new_node(name, XMLNODE_TYPE_TAG);
    xmlnode_insert_child(parent, node);
    return node;
}

// Appends at the end without walking the list, thanks to lastchild. From then on the child is
// freed together with the parent.
void xmlnode_insert_child(xmlnode *parent, xmlnode *child)
{
    g_return_if_fail(parent != NULL);
    g_return_if_fail(child != NULL);
    // A node can hang in one tree only; with two parents it would be freed twice.
    g_return_if_fail(child->parent == NULL);
    child->parent = parent;
    if (parent->lastchild != nullptr)
        parent->lastchild->next = child;
    else
        parent->child = child;
    parent->lastchild = child;
}

void xmlnode_insert_data(xmlnode *node, const char *data, gssize size)
{
    g_return_if_fail(node != NULL);
    g_return_if_fail(data != NULL);
    g_return_if_fail(size != 0);
    // A negative size means NUL-terminated text. data_sz doesn't count the NUL that g_strndup
    // adds, and xmlnode_copy relies on that extra byte.
    gsize len = size < 0 ? strlen(data) : gsize(size);
    xmlnode *child = new_node(nullptr, XMLNODE_TYPE_DATA);
    child->data = g_strndup(data, len);
    child->data_sz = len;
    xmlnode_insert_child(node, child);
}

// Compares the name alone, so attributes of that name are removed whatever their namespace. The
// namespace variant below leaves the others in place.
void xmlnode_remove_attrib(xmlnode *node, const char *attr)
{
    g_return_if_fail(node != NULL);
    g_return_if_fail(attr != NULL);
    for (xmlnode *c = node->child; c != nullptr;) {
        // Taken before the removal, which clears the link and frees the node.
        xmlnode *next = c->next;
        if (c->type == XMLNODE_TYPE_ATTRIB && strcmp(c->name, attr) == 0) {
            unlink_child(node, c);
            free_tree(c);
        }
        c = next;
    }
}

void xmlnode_remove_attrib_with_namespace(xmlnode *node, const char *attr, const char *xmlns)
{
    g_return_if_fail(node != NULL);
    g_return_if_fail(attr != NULL);
    for (xmlnode *c = node->child; c != nullptr;) {
        xmlnode *next = c->next;
        if (c->type == XMLNODE_TYPE_ATTRIB && strcmp(c->name, attr) == 0 &&
            g_strcmp0(c->xmlns, xmlns) == 0) {
            unlink_child(node, c);
            free_tree(c);
        }
        c = next;
    }
}

// Replaces by removing and appending, so a changed attribute moves behind the children already
// there. The value is copied.
void xmlnode_set_attrib(xmlnode *node, const char *attr, const char *value)
{
    g_return_if_fail(node != NULL);
    g_return_if_fail(attr != NULL);
    g_return_if_fail(value != NULL);
    xmlnode_remove_attrib(node, attr);
    xmlnode *a = new_node(attr, XMLNODE_TYPE_ATTRIB);
    a->data = g_strdup(value);
    a->data_sz = strlen(value);
    xmlnode_insert_child(node, a);
}

void xmlnode_set_attrib_full(xmlnode *node, const char *attr, const char *xmlns, const char *prefix,
                             const char *value)
{
    g_return_if_fail(node != NULL);
    g_return_if_fail(attr != NULL);
    g_return_if_fail(value != NULL);
    // Only the attribute with the same name and namespace is replaced; null matches just those
    // without a namespace.
    xmlnode_remove_attrib_with_namespace(node, attr, xmlns);
    xmlnode *a = new_node(attr, XMLNODE_TYPE_ATTRIB);
    a->data = g_strdup(value);
    a->data_sz = strlen(value);
    a->xmlns = g_strdup(xmlns);
    a->prefix = g_strdup(prefix);
    xmlnode_insert_child(node, a);
}

// Returns the node's own string, not a copy: it mustn't be freed, and it ends when the attribute
// is replaced or the node freed.
const char *xmlnode_get_attrib(const xmlnode *node, const char *attr)
{
    g_return_val_if_fail(node != NULL, NULL);
    g_return_val_if_fail(attr != NULL, NULL);
    for (const xmlnode *c = node->child; c != nullptr; c = c->next)
        if (c->type == XMLNODE_TYPE_ATTRIB && strcmp(c->name, attr) == 0)
            return c->data;
    return nullptr;
}

const char *xmlnode_get_attrib_with_namespace(const xmlnode *node, const char *attr, const char *xmlns)
{
    g_return_val_if_fail(node != NULL, NULL);
    g_return_val_if_fail(attr != NULL, NULL);
    for (const xmlnode *c = node->child; c != nullptr; c = c->next)
        if (c->type == XMLNODE_TYPE_ATTRIB && strcmp(c->name, attr) == 0 && g_strcmp0(c->xmlns, xmlns) == 0)
            return c->data;
    return nullptr;
}

void xmlnode_set_namespace(xmlnode *node, const char *xmlns)
{
    g_return_if_fail(node != NULL);
    // Copied before the old string is freed, so the node's current namespace may be passed in.
    // Null clears it.
    gchar *copy = g_strdup(xmlns);
    g_free(node->xmlns);
    node->xmlns = copy;
}

const char *xmlnode_get_namespace(xmlnode *node)
{
    g_return_val_if_fail(node != NULL, NULL);
    return node->xmlns;
}

void xmlnode_set_prefix(xmlnode *node, const char *prefix)
{
    g_return_if_fail(node != NULL);
    gchar *copy = g_strdup(prefix);
    g_free(node->prefix);
    node->prefix = copy;
}

const char *xmlnode_get_prefix(const xmlnode *node)
{
    g_return_val_if_fail(node != NULL, NULL);
    return node->prefix;
}

xmlnode *xmlnode_get_parent(const xmlnode *child)
{
    g_return_val_if_fail(child != NULL, NULL);
    return child->parent;
}

// The name may be a path such as "a/b/c": the part before the first slash is matched here and the
// rest is looked up below that child. The namespace applies to the first part only, as the rest
// goes through xmlnode_get_child, which accepts any.
xmlnode *xmlnode_get_child_with_namespace(const xmlnode *parent, const char *name, const char *xmlns)
{
    g_return_val_if_fail(parent != NULL, NULL);
    g_return_val_if_fail(name != NULL, NULL);
    const char *slash = strchr(name, '/');
    std::string first = slash != nullptr ? std::string(name, size_t(slash - name)) : std::string(name);
    for (xmlnode *c = parent->child; c != nullptr; c = c->next) {
        if (c->type != XMLNODE_TYPE_TAG || first != c->name)
            continue;
        if (xmlns != nullptr && g_strcmp0(c->xmlns, xmlns) != 0)
            continue;
        if (slash == nullptr)
            return c;
        // The first matching child decides. If the rest of the path isn't under it, the result is
        // null and later siblings of the same name aren't tried.
        return xmlnode_get_child(c, slash + 1);
    }
    return nullptr;
}

xmlnode *xmlnode_get_child(const xmlnode *parent, const char *name)
{
    return xmlnode_get_child_with_namespace(parent, name, nullptr);
}

// Continues from a child found by xmlnode_get_child to the next sibling of the same name. A node
// without a namespace accepts twins in any; otherwise the namespaces must be equal.
xmlnode *xmlnode_get_next_twin(xmlnode *node)
{
    g_return_val_if_fail(node != NULL, NULL);
    g_return_val_if_fail(node->type == XMLNODE_TYPE_TAG, NULL);
    for (xmlnode *s = node->next; s != nullptr; s = s->next)
        if (s->type == XMLNODE_TYPE_TAG && strcmp(s->name, node->name) == 0 &&
            (node->xmlns == nullptr || g_strcmp0(s->xmlns, node->xmlns) == 0))
            return s;
    return nullptr;
}

// Joins the text directly inside the node, skipping that of nested tags: <a>x<b>y</b>z</a> gives
// "xz". Null means there is no data child at all. The caller frees the result.
char *xmlnode_get_data(const xmlnode *node)
{
    g_return_val_if_fail(node != NULL, NULL);
    GString *str = nullptr;
    for (const xmlnode *c = node->child; c != nullptr; c = c->next) {
        if (c->type != XMLNODE_TYPE_DATA)
            continue;
        if (str == nullptr)
            str = g_string_new_len(c->data, gssize(c->data_sz));
        else
            g_string_append_len(str, c->data, gssize(c->data_sz));
    }
    return str != nullptr ? g_string_free(str, FALSE) : nullptr;
}

// Drops tags, turns line breaks into '\n' and resolves the five named entities: "a<br/>b &lt; c"
// becomes "a", a newline and "b < c". The caller frees the result.
char *xmlnode_get_data_unescaped(const xmlnode *node)
{
    g_return_val_if_fail(node != NULL, NULL);
    char *escaped = xmlnode_get_data(node);
    if (escaped == nullptr)
        return nullptr;
    // The text of such nodes is itself markup (HTML in a data node): make it plain.
    std::string out;
    for (const char *p = escaped; *p != '\0';) {
        if (*p == '<') {
            const char *end = strchr(p, '>');
            // A '<' that is never closed isn't a tag, so the rest is kept as it stands, entities
            // included.
            if (end == nullptr) {
                out += p;
                break;
            }
            if (g_ascii_strncasecmp(p, "<br", 3) == 0)
                out += '\n';
            p = end + 1;
            continue;
        }
        static const std::pair<const char *, char> entities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool done = false;
        if (*p == '&')
            for (auto [ent, ch] : entities)
                if (strncmp(p, ent, strlen(ent)) == 0) {
                    out += ch;
                    // Moving past the whole entity means its result isn't decoded again:
                    // "&amp;lt;" becomes "&lt;", not "<". Other entities, numeric ones among them,
                    // are copied character by character.
                    p += strlen(ent);
                    done = true;
                    break;
                }
        if (!done)
            out += *p++;
    }
    g_free(escaped);
    return g_strdup(out.c_str());
}

// Compact form without an XML declaration. len may be null, and the result is released with
// g_free.
char *xmlnode_to_str(const xmlnode *node, int *len)
{
    g_return_val_if_fail(node != NULL, NULL);
    g_return_val_if_fail(node->type == XMLNODE_TYPE_TAG, NULL);
    std::string out;
    to_str(node, out, false, 0);
    return finish(out, len);
}

char *xmlnode_to_formatted_str(const xmlnode *node, int *len)
{
    g_return_val_if_fail(node != NULL, NULL);
    g_return_val_if_fail(node->type == XMLNODE_TYPE_TAG, NULL);
    std::string out = "<?xml version='1.0' encoding='UTF-8' ?>\n\n";
    to_str(node, out, true, 0);
    return finish(out, len);
}

} // extern "C"

namespace {

// Returns a tree the caller owns, or null for input that is empty, too large or not well-formed.
// own_file lifts the parser's built-in limits, so it is set just for files read from disk.
xmlnode *parse_document(const char *str, gsize len, bool own_file)
{
    // The upper bound also makes the cast of len to int below lossless: 64 MB is far under
    // INT_MAX.
    if (len == 0 || len > MAX_DOCUMENT)
        return nullptr;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr)
        return nullptr;
    // This handler isn't tied to the parser context, so it is reset to libxml2's default once
    // parsing is over.
    xmlSetGenericErrorFunc(nullptr, silent_errors);
    // No network, no external DTD or entities (none is loaded or substituted by default),
    // and libxml2's own limits on depth, text size and entity amplification stay on.
    // Indentation between elements (of our own formatted files) is no data.
    int options = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR | XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS;
    if (own_file)
        options |= XML_PARSE_HUGE;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, str, int(len), nullptr, "UTF-8", options);
    xmlnode *node = nullptr;
    if (doc != nullptr && ctxt->wellFormed) {
        xmlNode *root = xmlDocGetRootElement(doc);
        if (root != nullptr)
            node = convert(root, nullptr);
    }
    // Reached on success and failure alike, since convert has copied all it needs. Freeing the
    // context doesn't free the document, so each is released separately.
    if (doc != nullptr)
        xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    return node;
}

} // namespace

extern "C" {

xmlnode *xmlnode_from_str(const char *str, gssize size)
{
    g_return_val_if_fail(str != NULL, NULL);
    // A negative size means NUL-terminated text. The parser keeps its limits here, as the string
    // may come from outside.
    return parse_document(str, size < 0 ? strlen(str) : gsize(size), false);
}

// Deep copy with strings and maps of its own. The copy has no parent or siblings, so it can be
// inserted into another tree or freed alone.
xmlnode *xmlnode_copy(const xmlnode *src)
{
    g_return_val_if_fail(src != NULL, NULL);
    xmlnode *ret = new_node(src->name, src->type);
    ret->xmlns = g_strdup(src->xmlns);
    ret->prefix = g_strdup(src->prefix);
    if (src->data != nullptr) {
        // The extra byte takes the terminating NUL along, so the copied data can still be read as
        // a C string, as xmlnode_get_attrib hands it out.
        ret->data = static_cast<char *>(g_memdup2(src->data, src->data_sz + 1));
        ret->data_sz = src->data_sz;
    }
    if (src->namespace_map != nullptr) {
        ret->namespace_map = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
        GHashTableIter iter;
        gpointer k, v;
        g_hash_table_iter_init(&iter, src->namespace_map);
        while (g_hash_table_iter_next(&iter, &k, &v))
            g_hash_table_insert(ret->namespace_map, g_strdup(static_cast<char *>(k)),
                                g_strdup(static_cast<char *>(v)));
    }
    for (const xmlnode *c = src->child; c != nullptr; c = c->next)
        xmlnode_insert_child(ret, xmlnode_copy(c));
    return ret;
}

void xmlnode_free(xmlnode *node)
{
    g_return_if_fail(node != NULL);
    // Works for a root and for a node inside a tree. Detaching first keeps the parent from
    // pointing at freed memory.
    if (node->parent != nullptr)
        unlink_child(node->parent, node);
    free_tree(node);
}

xmlnode *xmlnode_from_file(const char *dir, const char *filename, const char *description,
                           const char *process)
{
    g_return_val_if_fail(dir != NULL, NULL);
    g_return_val_if_fail(filename != NULL, NULL);
    // The description and process only shape the log messages and have no effect on what is read.
    const char *what = description != nullptr ? description : filename;
    const char *category = process != nullptr ? process : "xmlnode";
    gchar *path = g_build_filename(dir, filename, nullptr);
    if (!g_file_test(path, G_FILE_TEST_EXISTS)) {
        // A missing file gets a plain debug message, while the failures further down are logged as
        // errors. The caller sees null in both cases.
        corvax_debug_misc(category, "%s %s does not exist\n", what, path);
        g_free(path);
        return nullptr;
    }
    GStatBuf st;
    // Checked before reading so that an oversized file never gets loaded into memory. If the stat
    // fails, the read below is still tried and reports its own error.
    if (g_stat(path, &st) == 0 && guint64(st.st_size) > MAX_DOCUMENT) {
        corvax_debug_error(category, "%s %s is larger than %u MB\n", what, path, guint(MAX_DOCUMENT >> 20));
        g_free(path);
        return nullptr;
    }
    gchar *contents = nullptr;
    gsize length = 0;
    GError *error = nullptr;
    if (!g_file_get_contents(path, &contents, &length, &error)) {
        corvax_debug_error(category, "Error reading %s %s: %s\n", what, path, error->message);
        g_error_free(error);
        g_free(path);
        return nullptr;
    }
    // An empty file reads without error but is refused by parse_document, so it ends up in the
    // message below. The tree keeps no pointer into contents, which can therefore be freed at
    // once.
    xmlnode *node = parse_document(contents, length, true);
    if (node == nullptr)
        corvax_debug_error(category, "Could not parse %s %s\n", what, path);
    g_free(contents);
    g_free(path);
    return node;
}

} // extern "C"
