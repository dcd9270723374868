// The two walks over an outline's rows that its controllers run in one go on the main thread: the search for rows
// whose title holds a text, and the refresh of the variants of the scene-node rows of one material. Each runs
// whole inside execute() and hands its result (index paths, children before their parent) to its completion before
// execute() returns.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "Lumatex/Lumatex/TreeViewController/OutlineModel.h"
#include "SurfkitCore/PBRConfiguration/AsyncOperation.h"
#include "SurfkitCore/PBRConfiguration/ConfigurationSelection.h"
#include "SurfkitCore/PBRConfiguration/MaterialVariant.h"

namespace lumatex {

using IndexPathsCompletion = std::function<void(std::optional<std::vector<IndexPath>>)>;

// The rows (at every depth, groups included) whose title holds the query, ignoring case only.
class TreeSearchOperation : public surfkit::AsyncOperation {
public:
    TreeSearchOperation(QString query, std::vector<const OutlineNode*> searchNodes, const OutlineModel* model,
                        IndexPathsCompletion completionHandler);
    void execute() override;
    const std::vector<IndexPath>& searchResult() const { return searchResult_; }

private:
    void search(const QString& query, const std::vector<const OutlineNode*>& nodes);

    QString query_;
    std::vector<const OutlineNode*> searchNodes_;
    const OutlineModel* model_;
    IndexPathsCompletion completionHandler_;
    std::vector<IndexPath> searchResult_;
};

// Gives the new variants and the selection to every scene-node row whose selection names the same scene and
// material (the variant index aside).
class VariantUpdateOperation : public surfkit::AsyncOperation {
public:
    VariantUpdateOperation(std::vector<surfkit::MaterialVariant> variants, surfkit::ConfigurationSelection selection,
                           std::vector<const OutlineNode*> searchNodes, const OutlineModel* model,
                           IndexPathsCompletion completionHandler);
    void execute() override;
    const std::vector<IndexPath>& searchResult() const { return searchResult_; }

private:
    void update(const std::vector<const OutlineNode*>& nodes);

    std::vector<surfkit::MaterialVariant> variants_;
    surfkit::ConfigurationSelection selection_;
    std::vector<const OutlineNode*> searchNodes_;
    const OutlineModel* model_;
    IndexPathsCompletion completionHandler_;
    std::vector<IndexPath> searchResult_;
};

// The nodes as a list of row pointers.
std::vector<const OutlineNode*> nodeList(const std::vector<std::unique_ptr<OutlineNode>>& nodes);

} // namespace lumatex
