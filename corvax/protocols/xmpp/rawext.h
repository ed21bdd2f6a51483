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

#include <gloox/stanzaextension.h>
#include <gloox/tag.h>

#include <string>
#include <utility>

namespace vexo {

// A stanza child kept as it came, for the namespaces gloox has no class for.
class RawExt : public gloox::StanzaExtension {
public:
    RawExt(int type, std::string filter, const gloox::Tag *tag = nullptr)
        : gloox::StanzaExtension(type), filter_(std::move(filter)),
          tag_(tag != nullptr ? tag->clone() : nullptr)
    {
        m_valid = tag_ != nullptr;
    }
    ~RawExt() override { delete tag_; }
    const std::string &filterString() const override { return filter_; }
    gloox::StanzaExtension *newInstance(const gloox::Tag *tag) const override
    {
        return new RawExt(extensionType(), filter_, tag);
    }
    gloox::Tag *tag() const override { return tag_ != nullptr ? tag_->clone() : nullptr; }
    gloox::StanzaExtension *clone() const override
    {
        return new RawExt(extensionType(), filter_, tag_);
    }
    const gloox::Tag *raw() const { return tag_; }

private:
    std::string filter_;
    gloox::Tag *tag_;
};

} // namespace vexo
