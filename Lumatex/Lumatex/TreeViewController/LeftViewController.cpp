/*
 * Builds a pane with two tabs and embeds one outline controller in each page. Loading the view
 * makes the selector and the pages, then asks the storyboard for each controller, offers it to
 * prepareForSegue and places its view if it was kept. Afterwards clicks flow from the selector to
 * the stack, and tab changes flow back to the selector. The segment tags, the page order and the
 * page numbers given to embed must agree.
 */
#include "Lumatex/Lumatex/TreeViewController/LeftViewController.h"

#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariant>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/TreeViewController/LibraryOutlinePane.h"
#include "Lumatex/Lumatex/TreeViewController/ProjectOutlinePane.h"
#include "SurfkitUI/Controls/SegmentedControl.h"
#include "SurfkitUI/Controls/Storyboard.h"

namespace lumatex {

namespace {

constexpr const char* storyboardName = "Main";

// Compares the dynamic property that loadView stores on the page. The type is checked first
// because QVariant::toString would also turn a number into text. Without a stack or a current page
// the answer is false.
bool pageHasIdentifier(const QStackedWidget* tabs, const char* identifier) {
    const QWidget* page = tabs ? tabs->currentWidget() : nullptr;
    if (!page) return false;
    const QVariant value = page->property(LeftViewController::identifierProperty);
    return value.typeId() == QMetaType::QString && value.toString() == QLatin1String(identifier);
}

} // namespace

LeftViewController::LeftViewController(QObject* parent) : PBRDocumentViewController(parent) {}

LeftViewController::~LeftViewController() {
    // The outlines show nothing first (once: a deleter may have done so already).
    prepareForDestruction();
    // Each outline leaves the child list before it is deleted, so the base class is not left with
    // a pointer to a dead child. The typed pointers name the same objects and are only cleared,
    // not deleted a second time.
    for (surfkit::ui::ViewController* outline : {nodeController_, libraryController_}) {
        if (!outline) continue;
        removeChildViewController(outline);
        delete outline;
    }
    nodeController_ = libraryController_ = nullptr;
    nodeViewController_ = nullptr;
    libraryViewController_ = nullptr;
}

QWidget* LeftViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("LeftViewController"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(6);

    tabSelector_ = new surfkit::ui::SegmentedControl(root);
    tabSelector_->setObjectName(QStringLiteral("tabSelector"));
    tabSelector_->setSegmentCount(2);
    tabSelector_->setLabel(QStringLiteral("Scenes"), 0);
    tabSelector_->setToolTip(QStringLiteral("Materials & Scenes"), 0);
    tabSelector_->setLabel(QStringLiteral("Library"), 1);
    tabSelector_->setToolTip(QStringLiteral("Material Library"), 1);
    // The tags are stack indexes: tag 0 shows the page added first in the loop below, tag 1 the
    // second. Reordering the pages means changing the tags too.
    tabSelector_->setTag(0, 0);
    tabSelector_->setTag(1, 1);
    layout->addWidget(tabSelector_, 0, Qt::AlignHCenter);

    tabView_ = new QStackedWidget(root);
    tabView_->setObjectName(QStringLiteral("tabView"));
    for (const char* identifier : {scenesTabIdentifier, libraryTabIdentifier}) {
        auto* page = new QWidget;
        page->setObjectName(QLatin1String(identifier));
        page->setProperty(identifierProperty, QString::fromLatin1(identifier));
        // embed puts the outline's view into page->layout(), so the layout has to exist before the
        // two embed calls.
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        tabView_->addWidget(page);
    }
    layout->addWidget(tabView_, 1);

    embed(ProjectOutlinePane::storyboardScene, nodeSegue, tabView_->widget(0));
    embed(LibraryOutlinePane::storyboardScene, librarySegue, tabView_->widget(1));

    // The stack already shows page 0, since the first widget added becomes the current one; this
    // brings the selector in line before either signal is connected. The two connections cannot
    // chase each other, because setting the stack to the index it already shows emits no
    // currentChanged.
    tabSelector_->setSelectedSegment(0);
    connect(tabSelector_, &surfkit::ui::SegmentedControl::segmentClicked, this,
            [this] { selectTabViewItem(tabSelector_); });
    // The selector follows the tab also when code chooses it.
    connect(tabView_, &QStackedWidget::currentChanged, this,
            [this](int index) { tabSelector_->selectSegmentWithTag(index); });
    return root;
}

// The unique_ptr owns the new controller until prepareForSegue answers true; only then is it
// released, as this object deletes it from then on. A scene that yields nothing, or a controller
// the segue refuses, is destroyed on return.
void LeftViewController::embed(const char* scene, const char* segue, QWidget* page) {
    std::unique_ptr<QObject> made =
        surfkit::ui::Storyboard::instantiateController(QLatin1String(storyboardName), QLatin1String(scene));
    auto* destination = dynamic_cast<surfkit::ui::ViewController*>(made.get());
    if (destination && prepareForSegue(QLatin1String(segue), destination)) {
        made.release();
        page->layout()->addWidget(destination->view());
        return;
    }
    // An empty, disabled place.
    page->setEnabled(false);
}

// The pane interfaces are not view controllers themselves, so the cast goes sideways to the
// object's other base. Both pointers are kept: the typed one for callers, the general one for
// passing documents on and for deletion.
bool LeftViewController::prepareForSegue(const QString& identifier, surfkit::ui::ViewController* destination) {
    if (identifier == QLatin1String(nodeSegue)) {
        if (auto* outline = dynamic_cast<ProjectOutlinePane*>(destination)) {
            nodeViewController_ = outline;
            nodeController_ = destination;
            addChildViewController(destination);
            return true;
        }
    } else if (identifier == QLatin1String(librarySegue)) {
        if (auto* outline = dynamic_cast<LibraryOutlinePane*>(destination)) {
            libraryViewController_ = outline;
            libraryController_ = destination;
            addChildViewController(destination);
            return true;
        }
    }
    return false;
}

bool LeftViewController::isScenesTabSelected() const {
    return pageHasIdentifier(tabView_, scenesTabIdentifier);
}

bool LeftViewController::isLibraryTabSelected() const {
    return pageHasIdentifier(tabView_, libraryTabIdentifier);
}

void LeftViewController::setRepresentedObject(surfkit::ui::RepresentedObject object) {
    // The base has to store the object first, because passDocumentToChildren reads it back through
    // representedObject().
    PBRDocumentViewController::setRepresentedObject(std::move(object));
    passDocumentToChildren();
}

void LeftViewController::passDocumentToChildren() {
    auto document = representedObject().documentAs<Document>();
    if (!document) return;
    for (surfkit::ui::ViewController* outline : {nodeController_, libraryController_})
        if (outline) outline->setRepresentedObject(document);
}

void LeftViewController::selectTabViewItem(surfkit::ui::SegmentedControl* sender) {
    if (!sender || !tabView_) return;
    const int index = sender->selectedTag();
    // With two pages only tags 0 and 1 change anything; another tag leaves the shown tab as it is.
    if (index >= 0 && index < tabView_->count()) tabView_->setCurrentIndex(index);
}

} // namespace lumatex
