// What the application's tests share: documents written through the core, the file dialogs answered by typing, and
// a window content that records what the document asks of it.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/App/DocumentWindowContent.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitUI/Controls/Storyboard.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

namespace lumatex::testing {

// A flat document with one material, written by the core as a user's file would be.
inline std::filesystem::path writeFlatDocument(const std::filesystem::path& url,
                                               const std::string& material = "Brick") {
    auto author = std::make_shared<surfkit::PBRDocument>();
    author->modifyConfiguration(
        [&](surfkit::Configuration& configuration) { configuration = surfkit::Configuration::withName(material); });
    author->writePBRDocument(url, surfkit::PBRDocument::PBRDocumentType);
    return url;
}

// The visible file dialog of that name, or null.
inline QFileDialog* fileDialog(const QString& objectName) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget);
            dialog && dialog->isVisible() && dialog->objectName() == objectName)
            return dialog;
    return nullptr;
}

// Once the dialog shows, types the text into its name field and presses Return (an empty text presses Escape).
// inspect, when given, sees the dialog first.
inline void answerFileDialogLater(const QString& objectName, const QString& text,
                                  std::function<void(QFileDialog*)> inspect = {}) {
    auto poll = std::make_shared<std::function<void(int)>>();
    *poll = [objectName, text, inspect, poll](int tries) {
        QFileDialog* dialog = fileDialog(objectName);
        if (!dialog) {
            if (tries > 0) QTimer::singleShot(10, [poll, tries] { (*poll)(tries - 1); });
            return;
        }
        if (inspect) inspect(dialog);
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (text.isEmpty() || !field) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        // Set at once rather than typed, so the path completer's popup does not take the Return.
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
    };
    QTimer::singleShot(0, [poll] { (*poll)(500); });
}

// Closes every document, answering "Don't Save" to each question; true when all closed.
inline bool closeAllDiscarding(class DocumentController& controller);

// A window content with a map collection and, when asked, a 3D view; it records what is asked of it.
class RecordingContent : public DocumentWindowContent, public MapCollection, public PrintableSceneView {
public:
    struct Log {
        int updateItems = 0;
        QList<bool> removeMaskFiles;
        int representedObjects = 0;
        bool hasSceneView = false;
        // What the document had when it was handed over: its windows, its filter set, material sync.
        std::size_t windowsAtHandOver = 0;
        bool filterSetAtHandOver = false;
        bool syncAtHandOver = false;
    };
    static Log& log() {
        static Log shared;
        return shared;
    }

    MapCollection* filterViewController() const override { return const_cast<RecordingContent*>(this); }
    PrintableSceneView* sceneView() const override {
        return log().hasSceneView ? const_cast<RecordingContent*>(this) : nullptr;
    }
    void updateItems() override { ++log().updateItems; }
    void removeMaskFiles(bool untitled) override { log().removeMaskFiles << untitled; }
    QImage hiresImage() override {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    }
    void setRepresentedObject(surfkit::ui::RepresentedObject object) override {
        if (!object.isEmpty()) ++log().representedObjects;
        if (auto document = object.documentAs<Document>()) {
            log().windowsAtHandOver = document->windowControllers().size();
            log().filterSetAtHandOver = document->filterSet() != nullptr;
            log().syncAtHandOver = document->configuration().syncMaterials;
        }
        DocumentWindowContent::setRepresentedObject(std::move(object));
    }

    // Puts this content in every new window from now on.
    static void install() {
        log() = Log();
        surfkit::ui::Storyboard::registerScene(QString::fromLatin1(storyboardName),
                                               QString::fromLatin1(sceneIdentifier),
                                               [] { return std::make_unique<RecordingContent>(); });
    }
};

} // namespace lumatex::testing

#include "Lumatex/Lumatex/App/DocumentController.h"

namespace lumatex::testing {

inline bool closeAllDiscarding(DocumentController& controller) {
    std::optional<bool> closed;
    controller.closeAllDocuments([&](bool all) { closed = all; });
    for (int tries = 0; !closed && tries < 500; ++tries) {
        if (QMessageBox* box = surfkit::ui::testing::activeAlert())
            for (QAbstractButton* button : box->buttons())
                if (button->text() == QLatin1String("Don't Save")) QTest::mouseClick(button, Qt::LeftButton);
        QTest::qWait(10);
    }
    return closed.value_or(false);
}

} // namespace lumatex::testing
