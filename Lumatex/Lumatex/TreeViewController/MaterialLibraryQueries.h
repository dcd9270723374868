// The material library as the library outlines read it: the scan of the library folder into a MaterialLibraryTree,
// and the queries over a tree of library rows (rows whose represented object is a
// std::shared_ptr<surfkit::MaterialLibraryNode>). Main thread only; the scan runs whole inside execute().
#pragma once

#include <QString>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumatex/Lumatex/TreeViewController/OutlineModel.h"
#include "SurfkitCore/PBRConfiguration/AsyncOperation.h"
#include "SurfkitCore/PBRLibrary/MaterialLibraryTree.h"

namespace lumatex {

// Scans a library folder: its folders are categories, their folders sub-categories (at any depth), every "pbr"
// file and "pbrp" package a material named after its file (a package is not entered). Entries whose names start
// with "." are left out. The library folder's own entries come in the tree's order, deeper ones sorted by name
// (plain text, case-sensitive). A linked folder is entered unless it leads back to a folder being scanned (a loop),
// which is left out. Any folder that cannot be listed fails the whole scan: the completion gets the empty tree and
// the error.
class ParseMaterialLibraryOperation : public surfkit::AsyncOperation {
public:
    using Completion = std::function<void(const surfkit::MaterialLibraryTree& tree, std::exception_ptr error)>;

    // The folder is the library folder unless another is given.
    explicit ParseMaterialLibraryOperation(Completion completionHandler,
                                           std::optional<std::filesystem::path> folder = std::nullopt);
    void execute() override;

    const surfkit::MaterialLibraryTree& libraryTree() const { return libraryTree_; }
    int depth() const { return depth_; }

private:
    void parse(const std::filesystem::path& url, surfkit::MaterialLibraryNode& node);

    Completion completionHandler_;
    std::filesystem::path folder_;
    surfkit::MaterialLibraryTree libraryTree_;
    int depth_ = 0;
    // The resolved folders from the library folder down to the one being listed.
    std::vector<std::filesystem::path> scanning_;
};

// The library node of a row; null for a row of another kind.
std::shared_ptr<surfkit::MaterialLibraryNode> libraryNodeOf(const OutlineNode* row);
// The file path of a library node; none when it holds none.
std::optional<std::filesystem::path> libraryNodeURL(const surfkit::MaterialLibraryNode& node);

// The path of the first row (depth-first, parents before children) whose library node equals the given one.
std::optional<IndexPath> indexPathOfLibraryNode(const OutlineModel& model, const surfkit::MaterialLibraryNode& node);
// The path of the first row whose library node holds the file path.
std::optional<IndexPath> indexPathOfLibraryURL(const OutlineModel& model, const std::filesystem::path& url);
// The names of the category and sub-category library nodes from the row up to the top level, innermost first,
// appended to names.
std::vector<std::string> libraryCategoryNames(const OutlineNode* row, std::vector<std::string> names = {});
// The proposed title, or the first of title_1, title_2 ... that no child row of parent has.
QString uniqueChildTitle(const OutlineNode& parent, const QString& proposed);

// The nodes of list a that no node of list b equals, in a's order.
std::vector<surfkit::MaterialLibraryNode> libraryNodesMissing(const std::vector<surfkit::MaterialLibraryNode>& a,
                                                              const std::vector<surfkit::MaterialLibraryNode>& b);
// The sub-categories the default library has under its category of the name that the shown category of that name
// lacks; empty when either has no such category.
std::vector<surfkit::MaterialLibraryNode> missingSubcategories(const std::string& name,
                                                               const std::vector<surfkit::MaterialLibraryNode>& shown);

// Whether a name a user gives a folder stays one plain component of the folder it is made in.
bool isPlainFolderName(const QString& name);

} // namespace lumatex
