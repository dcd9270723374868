// Shared by the library outline tests: fixture folders, scans into trees, the recorded application alerts, and the
// sheets on show.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Lumatex/Lumatex/TreeViewController/MaterialLibraryQueries.h"
#include "Lumatex/Lumatex/TreeViewController/MaterialLibraryViewController.h"
#include "SurfkitCore/PBRDocument/URLRequestError.h"
#include "SurfkitUI/Controls/Alert.h"

namespace lumatex::testing {

namespace fs = std::filesystem;

// A flat document whose material is named name.
inline void writeDocument(const fs::path& file, const std::string& name) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << surfkit::Configuration::withName(name).encodedText(true);
}

inline surfkit::MaterialLibraryTree scanTree(const fs::path& folder) {
    surfkit::MaterialLibraryTree scanned;
    ParseMaterialLibraryOperation operation([&](const surfkit::MaterialLibraryTree& tree, auto) { scanned = tree; },
                                            folder);
    operation.execute();
    return scanned;
}

// The application alerts shown while it lives, as "message | description".
struct AlertRecorder {
    QStringList alerts;
    AlertRecorder() {
        MaterialLibraryViewController::setAlertPresenter([this](const std::string& message, std::exception_ptr error) {
            QString entry = QString::fromStdString(message);
            if (error) entry += QStringLiteral(" | ") + QString::fromStdString(surfkit::errorDescription(error));
            alerts << entry;
        });
    }
    ~AlertRecorder() { MaterialLibraryViewController::setAlertPresenter(nullptr); }
    QStringList messages() const {
        QStringList list;
        for (const QString& alert : alerts)
            list << alert.section(QStringLiteral(" | "), 0, 0);
        return list;
    }
};

// The sheet on show (an alert box), or null.
inline QMessageBox* shownSheet() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->isVisible() && box->objectName() == QLatin1String(surfkit::ui::Alert::objectName))
            return box;
    return nullptr;
}

// Presses the button of that title on the sheet on show; false without one.
inline bool answerSheet(const QString& title) {
    QMessageBox* box = shownSheet();
    if (!box) return false;
    for (QAbstractButton* button : box->buttons())
        if (button->text() == title) {
            QTest::mouseClick(button, Qt::LeftButton);
            QApplication::processEvents();
            return true;
        }
    return false;
}

// Runs body as the user nobody (root passes every permission check); folders on the way are opened to others.
template <class Body> void asNobody(const fs::path& folder, Body body) {
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        // The process keeps root's groups: the group bits count as well.
        const auto open =
            fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec;
        for (fs::path at = folder; at != at.root_path(); at = at.parent_path())
            fs::permissions(at, open, fs::perm_options::add);
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            fs::permissions(entry.path(), entry.is_directory() ? open : fs::perms::others_read | fs::perms::group_read,
                            fs::perm_options::add);
        if (seteuid(65534) != 0) QFAIL("cannot become nobody");
    }
    try {
        body();
    } catch (...) {
        if (asRoot && seteuid(0) != 0) std::abort();
        throw;
    }
    if (asRoot && seteuid(0) != 0) QFAIL("cannot become root again");
}

} // namespace lumatex::testing
