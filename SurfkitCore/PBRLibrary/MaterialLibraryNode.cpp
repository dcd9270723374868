#include "SurfkitCore/PBRLibrary/MaterialLibraryNode.h"

#include <filesystem>

namespace surfkit {

namespace {

constexpr const char* nameKey = "name";
constexpr const char* typeKey = "type";
constexpr const char* childrenKey = "children";

const std::filesystem::path* pathOf(const std::any& object) {
    return std::any_cast<std::filesystem::path>(&object);
}

} // namespace

int MaterialLibraryNode::rawValue(LibraryNodeType type) {
    switch (type) {
    case LibraryNodeType::category:
        return 0;
    case LibraryNodeType::subCategory:
        return 1;
    case LibraryNodeType::material:
        return 2;
    case LibraryNodeType::image:
        return 3;
    case LibraryNodeType::unknown:
        return -1;
    }
    return -1;
}

std::optional<MaterialLibraryNode::LibraryNodeType> MaterialLibraryNode::typeFromRawValue(std::int64_t raw) {
    switch (raw) {
    case 0:
        return LibraryNodeType::category;
    case 1:
        return LibraryNodeType::subCategory;
    case 2:
        return LibraryNodeType::material;
    case 3:
        return LibraryNodeType::image;
    case -1:
        return LibraryNodeType::unknown;
    default:
        return std::nullopt;
    }
}

bool MaterialLibraryNode::operator==(const MaterialLibraryNode& other) const {
    const auto* mine = pathOf(representedObject_);
    const auto* theirs = pathOf(other.representedObject_);
    if (mine && theirs) return *mine == *theirs;
    return name_ == other.name_;
}

std::string MaterialLibraryNode::description() const {
    std::string text = name_ + " <" + std::to_string(rawValue(type_)) + ">";
    if (children_.empty()) return text;
    text += ":\n ";
    for (const auto& child : children_)
        text += "\t" + child.description() + "\n";
    return text;
}

OrderedJson MaterialLibraryNode::toJson() const {
    OrderedJson object = OrderedJson::object();
    object[nameKey] = name_;
    object[typeKey] = rawValue(type_);
    OrderedJson children = OrderedJson::array();
    for (const auto& child : children_)
        children.push_back(child.toJson());
    object[childrenKey] = std::move(children);
    return object;
}

MaterialLibraryNode MaterialLibraryNode::fromJson(const Json& value, const std::string& path) {
    JsonObjectReader reader(value, path);
    std::string name = reader.requiredString(nameKey);
    auto raw = reader.requiredInteger(typeKey);
    auto type = typeFromRawValue(raw);
    if (!type) throw DecodingError(reader.pathFor(typeKey), "unknown library node type " + std::to_string(raw));
    MaterialLibraryNode node(std::move(name), *type);
    auto children = reader.optionalArray<MaterialLibraryNode>(
        childrenKey, [](const Json& child, const std::string& childPath) { return fromJson(child, childPath); });
    if (children) node.children_ = std::move(*children);
    return node;
}

} // namespace surfkit
