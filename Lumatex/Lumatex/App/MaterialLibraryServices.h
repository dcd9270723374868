// The start-up steps of the material library: the library and models folders copied from the resources on first
// use, and the examples menu. The library interface implements them and installs itself
// (AppDelegate::setMaterialLibraryServices); until then start-up leaves these steps idle.
#pragma once

class QMenu;

namespace lumatex {

class AppDelegate;

class MaterialLibraryServices {
public:
    virtual ~MaterialLibraryServices() = default;
    virtual void installMaterialLibraryIfNeeded() = 0;
    virtual void installModelsFolderIfNeeded() = 0;
    virtual void fillExamplesMenu(QMenu* examplesMenu, AppDelegate* target) = 0;
};

} // namespace lumatex
