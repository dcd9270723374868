// The package's file list: each referenced image path with the name it is stored under inside the package, and the
// list operations the document and each project scene share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SurfkitCore/PBRConfiguration/JsonCoding.h"
#include "SurfkitCore/PBRConfiguration/TextSupport.h"

namespace surfkit {

struct FileMapping {
    std::string path;
    std::string identifier;

    // An identifier without an extension takes the path's extension ("wood" for "a/wood.jpg" becomes "wood.jpg").
    FileMapping(std::string path, std::string identifier);

    // Only the path decides.
    bool operator==(const FileMapping& other) const { return text::sameText(path, other.path); }

    // Reading keeps both texts as stored; the identifier rule is not applied.
    static FileMapping fromJson(const Json& json, const std::string& codingPath);
    OrderedJson toJson() const;

private:
    struct Stored {};
    FileMapping(Stored, std::string path, std::string identifier)
        : path(std::move(path)), identifier(std::move(identifier)) {}
};

// Operations over an optional `fileMapping` list of the derived record. An absent and an empty list differ: adding
// turns an absent list into an empty one first.
template <typename Derived> class FileMappingStoring {
public:
    std::optional<FileMapping> fileMappingForPath(const std::string& path) const {
        const auto& list = self().fileMapping;
        if (!list) return std::nullopt;
        for (const auto& entry : *list)
            if (text::sameText(entry.path, path)) return entry;
        return std::nullopt;
    }

    std::optional<FileMapping> fileMappingForIdentifier(const std::string& identifier) const {
        const auto& list = self().fileMapping;
        if (!list) return std::nullopt;
        for (const auto& entry : *list)
            if (text::sameText(entry.identifier, identifier)) return entry;
        return std::nullopt;
    }

    std::optional<std::string> fileMappingIdentifier(const std::string& path) const {
        if (auto entry = fileMappingForPath(path)) return entry->identifier;
        return std::nullopt;
    }

    // Appends unless the path is listed; gives the new mapping either way (the stored one keeps its identifier).
    FileMapping addFileMapping(const std::string& path, const std::string& identifier) {
        FileMapping mapping(path, identifier);
        auto& list = self().fileMapping;
        if (!list) list.emplace();
        bool listed = false;
        for (const auto& entry : *list)
            if (entry == mapping) listed = true;
        if (!listed) list->push_back(mapping);
        return mapping;
    }

    // Removes the first entry with the path.
    void removeFileMapping(const std::string& path) {
        auto& list = self().fileMapping;
        if (!list) return;
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (text::sameText(it->path, path)) {
                list->erase(it);
                return;
            }
        }
    }

private:
    Derived& self() { return static_cast<Derived&>(*this); }
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

} // namespace surfkit
