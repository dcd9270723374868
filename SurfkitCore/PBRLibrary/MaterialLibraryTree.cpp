#include "SurfkitCore/PBRLibrary/MaterialLibraryTree.h"

#include <algorithm>
#include <system_error>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/Text.h"
#include "SurfkitCore/PBRConfiguration/PackageResources.h"

namespace surfkit {

namespace {

constexpr const char* childrenKey = "children";
constexpr const char* resourceName = "DefaultLibrary";
constexpr const char* resourceExtension = "json";

} // namespace

MaterialLibraryTree::MaterialLibraryTree(std::vector<MaterialLibraryNode> children) {
    using platform::foundation::normalizedNFC;
    // Normalise each name once; byte order of UTF-8 is code-point order.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(children.size());
    for (std::size_t i = 0; i < children.size(); ++i)
        keys.emplace_back(normalizedNFC(children[i].name()), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    children_.reserve(children.size());
    for (const auto& key : keys)
        children_.push_back(std::move(children[key.second]));
}

const MaterialLibraryTree& MaterialLibraryTree::defaultLibrary() {
    static const MaterialLibraryTree tree = [] {
        return loadLibrary(PackageResources::bundle().urlForResource(resourceName, resourceExtension));
    }();
    return tree;
}

MaterialLibraryTree MaterialLibraryTree::loadLibrary(const std::optional<std::filesystem::path>& resource) {
    if (!resource) return MaterialLibraryTree(std::vector<MaterialLibraryNode>{});
    std::error_code error;
    if (!std::filesystem::is_regular_file(*resource, error))
        return MaterialLibraryTree(std::vector<MaterialLibraryNode>{});
    try {
        return fromJsonData(platform::foundation::readFileText(*resource));
    } catch (const std::exception& failure) {
        // An unreadable or malformed resource leaves the library empty; there is nobody but the log to tell.
        platform::foundation::logWarning("MaterialLibraryTree",
                                         "The library \"" + resource->string() + "\" is not used: " + failure.what());
    }
    return MaterialLibraryTree(std::vector<MaterialLibraryNode>{});
}

std::string MaterialLibraryTree::description() const {
    if (children_.empty()) return "Library is Empty";
    std::string text = "Library:\n";
    for (const auto& node : children_)
        text += node.description() + "\n";
    return text;
}

OrderedJson MaterialLibraryTree::toJson() const {
    OrderedJson children = OrderedJson::array();
    for (const auto& node : children_)
        children.push_back(node.toJson());
    OrderedJson object = OrderedJson::object();
    object[childrenKey] = std::move(children);
    return object;
}

MaterialLibraryTree MaterialLibraryTree::fromJson(const Json& value, const std::string& path) {
    JsonObjectReader reader(value, path);
    MaterialLibraryTree tree;
    auto children =
        reader.optionalArray<MaterialLibraryNode>(childrenKey, [](const Json& child, const std::string& childPath) {
            return MaterialLibraryNode::fromJson(child, childPath);
        });
    if (children) tree.children_ = std::move(*children);
    return tree;
}

MaterialLibraryTree MaterialLibraryTree::fromJsonData(std::string_view bytes) {
    return fromJson(parseDocumentJson(bytes));
}

} // namespace surfkit
