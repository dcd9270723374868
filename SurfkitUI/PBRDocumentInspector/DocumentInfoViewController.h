// The document inspector's first pane: the document's file, the selected project scene (its kind and label), the
// selected node of its preview scene and the current material. "n/a" stands for what there is not.
#pragma once

#include <QLabel>
#include <QPointer>

#include "SurfkitUI/Controls/PathControl.h"
#include "SurfkitUI/PBRDocumentInspector/DocumentChildController.h"

namespace surfkit::ui {

class DocumentInfoViewController : public DocumentChildController {
    Q_OBJECT
public:
    static constexpr const char* userSceneText = "User Scene";
    static constexpr const char* buildInSceneText = "Build-in Scene";
    static constexpr const char* noSceneText = "Scene";
    static constexpr const char* notAvailable = "n/a";

    explicit DocumentInfoViewController(QObject* parent = nullptr);

    PathControl* pathControl() { return view(), pathControl_.data(); }
    QLabel* sceneText() { return view(), sceneText_.data(); }
    QLabel* sceneLabel() { return view(), sceneLabel_.data(); }
    QLabel* materialLabel() { return view(), materialLabel_.data(); }
    QLabel* nodeLabel() { return view(), nodeLabel_.data(); }

    void reloadDocumentContents() override;

protected:
    QWidget* loadView() override;

private:
    QPointer<PathControl> pathControl_;
    QPointer<QLabel> sceneText_;
    QPointer<QLabel> sceneLabel_;
    QPointer<QLabel> materialLabel_;
    QPointer<QLabel> nodeLabel_;
};

} // namespace surfkit::ui
