// Map filter classes by their package-qualified names ("SurfkitCore.AlbedoFilter" ...), so that a stored class
// name makes a filter of its class.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "SurfkitCore/PBRFilter/ImageFilter.h"

namespace surfkit {

class ImageFilterClassRegistry {
public:
    // A new filter of the named class with the input image; null for a name that is not registered (exact text).
    static ImageFilterPtr make(std::string_view className, const platform::imaging::ImagePtr& inputImage = nullptr);
    static bool isRegistered(std::string_view className);
    // The registered names, sorted.
    static std::vector<std::string> classNames();
};

} // namespace surfkit
