// One variant of a material as a document's thumbnails hold it: the variant's name and its picture.
#pragma once

#include <string>

#include "SurfkitCore/PBRDocument/Thumbnailing.h"

namespace surfkit {

class PBRMaterialVariant : public Thumbnailing {
public:
    PBRMaterialVariant(std::string label, platform::imaging::BitmapPtr thumbnail)
        : label_(std::move(label)), thumbnail_(std::move(thumbnail)) {}

    std::string label() const override { return label_; }
    void setLabel(std::string label) override { label_ = std::move(label); }
    platform::imaging::BitmapPtr thumbnail() const override { return thumbnail_; }
    void setThumbnail(platform::imaging::BitmapPtr thumbnail) override { thumbnail_ = std::move(thumbnail); }

private:
    std::string label_;
    platform::imaging::BitmapPtr thumbnail_;
};

} // namespace surfkit
