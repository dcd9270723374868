/*
 * Turns the library folder into a tree of categories and materials, and answers questions about
 * that tree and the outline rows made from it. A scan walks the folder recursively, storing each
 * entry's path in its node, and hands the result to a completion handler. The row searches rely on
 * those stored paths or on node equality to lead from a file or node back to its position. The
 * remaining helpers compare child lists and check or choose names.
 */
#include "Lumatex/Lumatex/TreeViewController/MaterialLibraryQueries.h"

#include <algorithm>
#include <system_error>

#include "Lumatex/Lumatex/App/LibraryFolders.h"

namespace lumatex {

namespace fs = std::filesystem;
using surfkit::MaterialLibraryNode;
using LibraryNodeType = surfkit::MaterialLibraryNode::LibraryNodeType;

ParseMaterialLibraryOperation::ParseMaterialLibraryOperation(Completion completionHandler,
                                                             std::optional<fs::path> folder)
    : completionHandler_(std::move(completionHandler)), folder_(folder ? *folder : libraryFolderURL()) {}

// Runs the whole scan on the calling thread and calls the handler before returning, after a
// failure too. The tree is assigned only when parse has finished, so a scan broken off halfway
// never delivers a partial one.
void ParseMaterialLibraryOperation::execute() {
    MaterialLibraryNode root("Library", LibraryNodeType::category);
    depth_ = 0;
    scanning_.clear();
    std::exception_ptr failure;
    try {
        if (folder_.empty())
            throw fs::filesystem_error("No library folder", std::make_error_code(std::errc::no_such_file_or_directory));
        parse(folder_, root);
        libraryTree_ = surfkit::MaterialLibraryTree(root.children());
    } catch (...) {
        failure = std::current_exception();
        // An exception skips the decrements in parse, so the depth is put back here; scanning_ is
        // cleared at the next start.
        depth_ = 0;
    }
    if (completionHandler_) completionHandler_(libraryTree_, failure);
}

// Fills node with the entries of url, going down into folders. A folder that cannot be listed
// throws, and as nothing here catches it, that ends the scan in execute.
void ParseMaterialLibraryOperation::parse(const fs::path& url, MaterialLibraryNode& node) {
    std::error_code error;
    fs::path resolved = fs::canonical(url, error);
    if (error) resolved = url;
    // scanning_ holds the resolved folders from the root down to this one, which is what the link
    // check below compares with. The matching pop_back is at the end.
    scanning_.push_back(resolved);
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(url))
        entries.push_back(entry.path());
    // Folders below the root are sorted by file name; the root's own entries stay in the order the
    // directory iterator gives, which is unspecified.
    if (depth_ >= 1)
        std::sort(entries.begin(), entries.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    for (const fs::path& entry : entries) {
        const std::string name = entry.filename().string();
        // Hidden entries (desktop files, trash and version-control folders) are no part of the library.
        if (name.empty() || name.front() == '.') continue;
        // status follows links, so a link whose target is gone is skipped here.
        const fs::file_status status = fs::status(entry, error);
        if (error || !fs::exists(status)) continue;
        const bool directory = fs::is_directory(status);
        const std::string extension = entry.has_extension() ? entry.extension().string().substr(1) : std::string();
        // A "pbrp" directory is a material in itself and is not entered. A directory ending in
        // "pbr" is treated as an ordinary folder, while a plain file needs one of the two
        // extensions.
        if (!directory || extension == "pbrp") {
            if (extension != "pbr" && extension != "pbrp") continue;
            MaterialLibraryNode material(entry.stem().string(), LibraryNodeType::material);
            material.setRepresentedObject(entry);
            node.addNode(std::move(material));
            continue;
        }
        // A link back to a folder still being scanned would recurse without end, so it is skipped.
        // A link to a folder elsewhere is followed.
        if (fs::is_symlink(fs::symlink_status(entry, error))) {
            const fs::path target = fs::canonical(entry, error);
            if (error || std::find(scanning_.begin(), scanning_.end(), target) != scanning_.end()) continue;
        }
        // execute names the root "Library", so a folder Metals directly in it becomes a category
        // and Metals/Rough a subCategory.
        MaterialLibraryNode child(name,
                                  node.name() == "Library" ? LibraryNodeType::category : LibraryNodeType::subCategory);
        child.setRepresentedObject(entry);
        ++depth_;
        parse(entry, child);
        --depth_;
        // The child is moved in only after its own scan, when its contents are complete.
        node.addNode(std::move(child));
    }
    scanning_.pop_back();
}

std::shared_ptr<MaterialLibraryNode> libraryNodeOf(const OutlineNode* row) {
    return row ? row->objectAs<MaterialLibraryNode>() : nullptr;
}

std::optional<fs::path> libraryNodeURL(const MaterialLibraryNode& node) {
    // The pointer form of any_cast gives null for an empty or different value instead of throwing,
    // so a node without a path answers nullopt.
    if (const auto* path = std::any_cast<fs::path>(&node.representedObject())) return *path;
    return std::nullopt;
}

namespace {

// Searches depth first, a row before its children, using path as a stack. On a match the indexes
// stay in place, so the second child of the first row gives {0, 1}; without one, path ends as it
// began.
template <class Match>
bool findRow(const std::vector<std::unique_ptr<OutlineNode>>& rows, const Match& match, IndexPath& path) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        path.push_back(static_cast<int>(i));
        if (auto node = libraryNodeOf(rows[i].get()); node && match(*node)) return true;
        if (findRow(rows[i]->children(), match, path)) return true;
        path.pop_back();
    }
    return false;
}

} // namespace

std::optional<IndexPath> indexPathOfLibraryNode(const OutlineModel& model, const MaterialLibraryNode& node) {
    IndexPath path;
    if (findRow(
            model.contents(), [&](const MaterialLibraryNode& row) { return row == node; }, path))
        return path;
    return std::nullopt;
}

std::optional<IndexPath> indexPathOfLibraryURL(const OutlineModel& model, const fs::path& url) {
    IndexPath path;
    // Paths are compared as written, without asking the disk, so two spellings of one file do not
    // match.
    auto holdsURL = [&](const MaterialLibraryNode& row) {
        const auto* file = std::any_cast<fs::path>(&row.representedObject());
        return file && *file == url;
    };
    if (findRow(model.contents(), holdsURL, path)) return path;
    return std::nullopt;
}

// Names are appended from the row outwards, after those passed in: a material in Metals/Rough adds
// "Rough", then "Metals". Material rows add nothing.
std::vector<std::string> libraryCategoryNames(const OutlineNode* row, std::vector<std::string> names) {
    for (; row; row = row->parent())
        if (auto node = libraryNodeOf(row);
            node && (node->type() == LibraryNodeType::category || node->type() == LibraryNodeType::subCategory))
            names.push_back(node->name());
    return names;
}

// With "Steel" and "Steel_1" taken, "Steel" becomes "Steel_2". The loop ends because the parent
// has finitely many children.
QString uniqueChildTitle(const OutlineNode& parent, const QString& proposed) {
    std::vector<QString> titles;
    for (const auto& child : parent.children())
        titles.push_back(child->title);
    auto taken = [&](const QString& title) { return std::find(titles.begin(), titles.end(), title) != titles.end(); };
    if (!taken(proposed)) return proposed;
    for (int n = 1;; ++n) {
        const QString title = proposed + QLatin1Char('_') + QString::number(n);
        if (!taken(title)) return title;
    }
}

// Keeps the order of a, and its duplicates; nodes found only in b are not reported.
std::vector<MaterialLibraryNode> libraryNodesMissing(const std::vector<MaterialLibraryNode>& a,
                                                     const std::vector<MaterialLibraryNode>& b) {
    std::vector<MaterialLibraryNode> missing;
    for (const MaterialLibraryNode& node : a)
        if (std::find(b.begin(), b.end(), node) == b.end()) missing.push_back(node);
    return missing;
}

std::vector<MaterialLibraryNode> missingSubcategories(const std::string& name,
                                                      const std::vector<MaterialLibraryNode>& shown) {
    const auto& defaults = surfkit::MaterialLibraryTree::defaultLibrary().children();
    auto named = [&](const MaterialLibraryNode& node) { return node.name() == name; };
    const auto fromDefaults = std::find_if(defaults.begin(), defaults.end(), named);
    const auto fromShown = std::find_if(shown.begin(), shown.end(), named);
    // The category must exist in both lists. If it is missing from either, the result is empty,
    // not the full set of defaults.
    if (fromDefaults == defaults.end() || fromShown == shown.end()) return {};
    return libraryNodesMissing(fromDefaults->children(), fromShown->children());
}

// Ensures that the name is a single path component, so that appending it to a folder cannot lead
// to the parent or into another directory.
bool isPlainFolderName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace lumatex
