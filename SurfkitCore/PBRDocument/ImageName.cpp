#include "SurfkitCore/PBRDocument/ImageName.h"

#include <map>
#include <memory>
#include <mutex>

namespace surfkit {

namespace {

struct NamedImage {
    std::weak_ptr<const platform::imaging::Bitmap> image;
    std::string name;
};

struct Names {
    std::mutex mutex;
    // By address; the weak pointer tells a living bitmap from a new one made at the address of a dead one.
    std::map<const platform::imaging::Bitmap*, NamedImage> entries;

    void prune() {
        for (auto entry = entries.begin(); entry != entries.end();)
            entry = entry->second.image.expired() ? entries.erase(entry) : std::next(entry);
    }
};

Names& names() {
    static Names* table = new Names;
    return *table;
}

} // namespace

std::optional<std::string> imageName(const platform::imaging::BitmapPtr& image) {
    if (!image) return std::nullopt;
    Names& table = names();
    std::lock_guard lock(table.mutex);
    const auto found = table.entries.find(image.get());
    if (found == table.entries.end() || found->second.image.lock() != image) return std::nullopt;
    return found->second.name;
}

void setImageName(const platform::imaging::BitmapPtr& image, std::optional<std::string> name) {
    if (!image) return;
    Names& table = names();
    std::lock_guard lock(table.mutex);
    table.prune();
    if (name)
        table.entries[image.get()] = NamedImage{image, std::move(*name)};
    else
        table.entries.erase(image.get());
}

} // namespace surfkit
