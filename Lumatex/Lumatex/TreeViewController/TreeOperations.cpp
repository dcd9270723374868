/*
 * Walks outline rows depth first, either to match titles or to refresh scene nodes, and gathers
 * the paths of the rows concerned in searchResult_. The row pointers are borrowed, so the rows
 * must stay alive from construction until execute() returns.
 */
#include "Lumatex/Lumatex/TreeViewController/TreeOperations.h"

#include "SurfkitCore/PBRLibrary/SceneNode.h"

namespace lumatex {

std::vector<const OutlineNode*> nodeList(const std::vector<std::unique_ptr<OutlineNode>>& nodes) {
    std::vector<const OutlineNode*> list;
    list.reserve(nodes.size());
    for (const auto& node : nodes)
        list.push_back(node.get());
    return list;
}

TreeSearchOperation::TreeSearchOperation(QString query, std::vector<const OutlineNode*> searchNodes,
                                         const OutlineModel* model, IndexPathsCompletion completionHandler)
    : query_(std::move(query)), searchNodes_(std::move(searchNodes)), model_(model),
      completionHandler_(std::move(completionHandler)) {}

void TreeSearchOperation::execute() {
    search(query_.toLower(), searchNodes_);
    if (completionHandler_) completionHandler_(searchResult_);
}

void TreeSearchOperation::search(const QString& query, const std::vector<const OutlineNode*>& nodes) {
    for (const OutlineNode* node : nodes) {
        search(query, nodeList(node->children()));
        // Every string contains the empty one, so without this test an empty query would return
        // all rows.
        if (query.isEmpty()) continue;
        // Both sides are in lower case by now, so the exact comparison finds "oak" in "Dark Oak"
        // yet keeps accented letters distinct.
        if (node->title.toLower().contains(query, Qt::CaseSensitive))
            if (auto path = model_->pathOf(node)) searchResult_.push_back(*path);
    }
}

VariantUpdateOperation::VariantUpdateOperation(std::vector<surfkit::MaterialVariant> variants,
                                               surfkit::ConfigurationSelection selection,
                                               std::vector<const OutlineNode*> searchNodes, const OutlineModel* model,
                                               IndexPathsCompletion completionHandler)
    : variants_(std::move(variants)), selection_(selection), searchNodes_(std::move(searchNodes)), model_(model),
      completionHandler_(std::move(completionHandler)) {}

void VariantUpdateOperation::execute() {
    update(searchNodes_);
    if (completionHandler_) completionHandler_(searchResult_);
}

void VariantUpdateOperation::update(const std::vector<const OutlineNode*>& nodes) {
    for (const OutlineNode* node : nodes) {
        update(nodeList(node->children()));
        auto sceneNode = node->objectAs<surfkit::SceneNode>();
        // Rows that hold no scene node are passed over only after their children were updated, so
        // groups do not hide the nodes below them.
        if (!sceneNode) continue;
        // A node without a selection counts as holding the default one, so it is refreshed when
        // the wanted scene and material equal those defaults.
        const surfkit::ConfigurationSelection current =
            sceneNode->selection().value_or(surfkit::ConfigurationSelection{});
        if (current.sceneIndex != selection_.sceneIndex || current.materialIndex != selection_.materialIndex) continue;
        sceneNode->setVariants(variants_);
        sceneNode->setSelection(selection_);
        if (auto path = model_->pathOf(node)) searchResult_.push_back(*path);
    }
}

} // namespace lumatex
