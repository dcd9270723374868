/*
 * Builds a form of four rows and fills it from the inspected document on each reload. loadView()
 * makes the widgets and keeps guarded pointers to them; reloadDocumentContents() forces the view
 * into being and then writes every field, so nothing of an earlier document stays behind. A gap
 * anywhere between document, project scene, preview scene and node ends in a fallback text.
 */
#include "SurfkitUI/PBRDocumentInspector/DocumentInfoViewController.h"

#include <QFormLayout>

#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitUI/Controls/SystemFont.h"

namespace surfkit::ui {

namespace {

QLabel* valueLabel() {
    auto* label = new QLabel;
    // Plain text shows a name such as "<b>x</b>" literally; QLabel would otherwise guess the
    // format and might render it.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

DocumentInfoViewController::DocumentInfoViewController(QObject* parent) : DocumentChildController(parent) {}

QWidget* DocumentInfoViewController::loadView() {
    auto* root = new QWidget;
    auto* form = new QFormLayout(root);
    form->setContentsMargins(12, 10, 12, 10);
    form->setLabelAlignment(Qt::AlignRight);
    pathControl_ = new PathControl;
    pathControl_->setObjectName(QStringLiteral("pathControl"));
    // Unlike the other captions this one is kept in a member, because each reload rewrites it to
    // tell the kind of scene.
    sceneText_ = new QLabel(QString::fromLatin1(noSceneText));
    sceneText_->setObjectName(QStringLiteral("sceneText"));
    sceneText_->setFont(smallSystemFont(true));
    sceneLabel_ = valueLabel();
    sceneLabel_->setObjectName(QStringLiteral("sceneLabel"));
    nodeLabel_ = valueLabel();
    nodeLabel_->setObjectName(QStringLiteral("nodeLabel"));
    materialLabel_ = valueLabel();
    materialLabel_->setObjectName(QStringLiteral("materialLabel"));
    auto caption = [](const char* text) {
        auto* label = new QLabel(QString::fromLatin1(text));
        label->setFont(smallSystemFont(true));
        return label;
    };
    form->addRow(caption("Document"), pathControl_);
    form->addRow(sceneText_, sceneLabel_);
    form->addRow(caption("Node"), nodeLabel_);
    form->addRow(caption("Material"), materialLabel_);
    return root;
}

void DocumentInfoViewController::reloadDocumentContents() {
    // The widget pointers below are null until loadView() has run.
    view();
    const std::shared_ptr<PBRDocument> document = inspectedDocument();
    const QString none = QString::fromLatin1(notAvailable);
    pathControl_->setURL(document ? document->fileURL() : std::nullopt);
    const std::shared_ptr<PBRProjectScene> scene = document ? document->selectedProjectScene() : nullptr;
    if (scene) {
        sceneText_->setText(QString::fromLatin1(scene->isUserScene() ? userSceneText : buildInSceneText));
        sceneLabel_->setText(QString::fromStdString(scene->label()));
        // A scene without a loaded preview, a preview without a selected node and a node without a
        // name all show "n/a".
        const auto& node = scene->scene() ? scene->scene()->selectedNode() : nullptr;
        nodeLabel_->setText(node && node->name() ? QString::fromStdString(*node->name()) : none);
    } else {
        sceneText_->setText(QString::fromLatin1(noSceneText));
        sceneLabel_->setText(none);
        nodeLabel_->setText(none);
    }
    // The material comes from the document's configuration, not the scene, so it shows even when
    // no scene is selected.
    const auto material = document ? document->configuration().currentMaterialName() : std::nullopt;
    materialLabel_->setText(material ? QString::fromStdString(*material) : none);
}

} // namespace surfkit::ui
