// The library tab: the material library outline over the library folder on disk. The folder is scanned when the
// tab first shows and again after every change the folder watcher reports, keeping the selection (a removed entry
// hands it to its previous sibling, an only entry to its folder). It opens an entry in its application, shows the
// selected file's picture and name in its preview panel (a tool window; Up and Down on release move through the
// rows), and redraws a row when the shared image cache has its preview.
//
// Registered as the storyboard scene "Main" / "LibraryViewController" (registerLibraryBrowser). Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "Lumatex/Lumatex/TreeViewController/LibraryOutlinePane.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialLibraryQueries.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialLibraryViewController.h"

class QLabel;

namespace lumatex {

class LibraryViewController;

// The preview panel: the entry's picture and name; keys it does not handle itself go to the browser.
class LibraryPreviewPanel : public QWidget {
    Q_OBJECT
public:
    explicit LibraryPreviewPanel(LibraryViewController* browser, QWidget* parent);
    // Shows the browser's first selected row again.
    void reloadData();
    QLabel* imageLabel() const { return image_; }
    QLabel* nameLabel() const { return name_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QPointer<LibraryViewController> browser_;
    QLabel* image_;
    QLabel* name_;
};

class LibraryViewController : public MaterialLibraryViewController, public LibraryOutlinePane {
    Q_OBJECT
public:
    explicit LibraryViewController(QObject* parent = nullptr);
    ~LibraryViewController() override;

    // LibraryOutlinePane.
    QWidget* outlineView() override;
    void searchAction(const QString& text) override { search(text); }
    void pasteMaterial(const platform::foundation::FileWrapperPtr& wrapper) override {
        MaterialLibraryViewController::pasteMaterial(wrapper);
    }

    bool shouldExpand() const override { return true; }
    void setShouldExpand(bool value) override { shouldExpand_ = value; }
    void resetContents() override;
    void refreshOnAppear() override;
    void setRepresentedObject(surfkit::ui::RepresentedObject object) override;

    // Rescans the library folder and installs the tree, keeping the selection.
    void reloadLibrary();
    const ParseMaterialLibraryOperation* parseOperation() const { return parseOperation_.get(); }

    // The panel of the selected file (null while none is open); it opens only with a selected row that has a file.
    void showPreviewWindow();
    void previewItem() override { showPreviewWindow(); }
    LibraryPreviewPanel* previewPanel() const { return panel_; }
    // The selected row's file in its application: documents in this program, anything else in the desktop's.
    void openItem() override;
    // How files other than documents are opened (QDesktopServices::openUrl unless replaced).
    static void setExternalOpener(std::function<void(const std::filesystem::path&)> opener);
    // A key the panel passes on: on release Down and Up select the next and previous row and reload the panel;
    // answers whether it was handled.
    bool handlePanelKey(QKeyEvent* event);
    // The file of the panel: the first selected row's.
    std::optional<std::filesystem::path> previewItemURL() const;

protected:
    void viewDidLoad() override;

private:
    void folderChanged(const platform::foundation::Notification& notification);
    void processFileEvents(const std::string& path, std::uint32_t flags);
    void restoreLibrarySelection(const surfkit::MaterialLibraryTree& tree, std::exception_ptr error, bool hadTree);
    void previewLoaded(const platform::foundation::Notification& notification);
    void stopWatching();

    std::unique_ptr<ParseMaterialLibraryOperation> parseOperation_;
    bool shouldExpand_ = false;
    std::vector<platform::foundation::ObserverToken> observers_;
    bool watching_ = false;
    std::filesystem::path watchedFolder_;
    QPointer<LibraryPreviewPanel> panel_;
};

void registerLibraryBrowser();

} // namespace lumatex
