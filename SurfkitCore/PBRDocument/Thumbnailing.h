// Anything the outlines show with a name and a small picture: a document's project scenes and its material variants.
// A document keeps them by thumbnail key (a material, variant or scene name).
#pragma once

#include <memory>
#include <string>

#include "Platform/Imaging/Bitmap.h"

namespace surfkit {

class Thumbnailing {
public:
    virtual ~Thumbnailing() = default;

    virtual std::string label() const = 0;
    virtual void setLabel(std::string label) = 0;
    // None until a picture was rendered or read for it.
    virtual platform::imaging::BitmapPtr thumbnail() const = 0;
    virtual void setThumbnail(platform::imaging::BitmapPtr thumbnail) = 0;
};

using ThumbnailingPtr = std::shared_ptr<Thumbnailing>;

} // namespace surfkit
