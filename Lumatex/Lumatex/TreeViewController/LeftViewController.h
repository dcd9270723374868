// The upper part of the left pane: two tabs, the project outline ("ScenesTabViewItem") and the material library
// ("LibraryTabViewItem"), with a segmented selector whose segment tags are the tab indexes. When its view loads it
// embeds the two outlines ("NodeSegue", "LibrarySegue": the storyboard scenes "Main" / "ProjectViewController" and
// "Main" / "LibraryViewController"); a tab whose outline is not there stays an empty, disabled place. A document
// given as represented object goes on to both outlines; anything else leaves them as they are.
//
// The controller owns the outlines it embedded until it is destroyed. Main thread only.
#pragma once

#include <QString>

#include "SurfkitUI/PBRInspector/PBRDocumentViewController.h"

class QStackedWidget;

namespace surfkit::ui {
class SegmentedControl;
}

namespace lumatex {

class LibraryOutlinePane;
class ProjectOutlinePane;

class LeftViewController : public surfkit::ui::PBRDocumentViewController {
    Q_OBJECT
public:
    static constexpr const char* storyboardScene = "LeftViewController";
    static constexpr const char* scenesTabIdentifier = "ScenesTabViewItem";
    static constexpr const char* libraryTabIdentifier = "LibraryTabViewItem";
    static constexpr const char* nodeSegue = "NodeSegue";
    static constexpr const char* librarySegue = "LibrarySegue";
    // The dynamic property of a tab's page that holds its identifier (a QVariant: the tabs hold their name).
    static constexpr const char* identifierProperty = "identifier";

    explicit LeftViewController(QObject* parent = nullptr);
    // Each outline present: its represented object to nothing, out of the child controllers, dropped.
    ~LeftViewController() override;

    // Null until the view has loaded.
    QStackedWidget* tabView() const { return tabView_; }
    surfkit::ui::SegmentedControl* tabSelector() const { return tabSelector_; }
    // The embedded outlines; none before the view loaded and when the scene is missing or of another class.
    ProjectOutlinePane* nodeViewController() const { return nodeViewController_; }
    LibraryOutlinePane* libraryViewController() const { return libraryViewController_; }

    // Whether the shown tab's identifier is the text "ScenesTabViewItem" ("LibraryTabViewItem"); both false without
    // a shown tab and for an identifier that is not a text.
    bool isScenesTabSelected() const;
    bool isLibraryTabSelected() const;

    // The base's, then a Document goes on to the present outlines.
    void setRepresentedObject(surfkit::ui::RepresentedObject object) override;
    // Shows the tab at the sender's selected tag.
    void selectTabViewItem(surfkit::ui::SegmentedControl* sender);
    // An embedding segue: "NodeSegue" keeps a project outline, "LibrarySegue" a library outline; any other
    // destination or identifier keeps nothing. Answers whether the destination was kept (and is now owned).
    bool prepareForSegue(const QString& identifier, surfkit::ui::ViewController* destination);

protected:
    QWidget* loadView() override;

private:
    void passDocumentToChildren();
    // Embeds the scene's controller into the page when the segue keeps it; the page stays empty and disabled
    // otherwise.
    void embed(const char* scene, const char* segue, QWidget* page);

    QStackedWidget* tabView_ = nullptr;
    surfkit::ui::SegmentedControl* tabSelector_ = nullptr;
    ProjectOutlinePane* nodeViewController_ = nullptr;
    LibraryOutlinePane* libraryViewController_ = nullptr;
    surfkit::ui::ViewController* nodeController_ = nullptr;
    surfkit::ui::ViewController* libraryController_ = nullptr;
};

} // namespace lumatex
