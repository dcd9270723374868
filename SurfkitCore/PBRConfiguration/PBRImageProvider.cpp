#include "SurfkitCore/PBRConfiguration/PBRImageProvider.h"

#include "Platform/Imaging/ImageCodec.h"

#include <exception>

namespace surfkit {

using platform::scene::Value;

Value PBRImageProvider::propertyContents(const Value& contents) {
    try {
        if (const std::string* path = contents.text()) return imageForFilePath(*path);
        if (const platform::scene::URL* url = contents.url()) {
            return url->query() ? imageFor(*url) : imageForFilePath(url->path());
        }
        if (const platform::scene::Bytes* bytes = contents.bytes()) {
            try {
                return platform::imaging::decodeImage(*bytes);
            } catch (const std::exception&) {
                return Value(); // bytes that are no image give no contents
            }
        }
    } catch (const std::exception&) {
        return contents;
    }
    return contents;
}

} // namespace surfkit
