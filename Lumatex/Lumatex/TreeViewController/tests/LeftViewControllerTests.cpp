// The left pane's tabs: only the outlines that are there get the document (and only an application document, only
// once they are embedded), a tab without its outline is an empty, disabled place, the selector's segment tags pick the
// tab, a tab named by a number is neither tab, and the outlines are let go when the pane goes.
#include <QStackedWidget>
#include <QToolButton>

#include "Lumatex/Lumatex/App/Document.h"
#include "Lumatex/Lumatex/TreeViewController/LeftViewController.h"
#include "Lumatex/Lumatex/TreeViewController/tests/FakeOutlines.h"
#include "SurfkitUI/Controls/SegmentedControl.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;

class LeftViewControllerTests : public QObject {
    Q_OBJECT
private slots:
    void init() { paneLog().take(); }

    void onlyPresentOutlinesGetTheDocument_data() {
        QTest::addColumn<bool>("project");
        QTest::addColumn<bool>("library");
        QTest::newRow("both") << true << true;
        QTest::newRow("project outline only") << true << false;
        QTest::newRow("library only") << false << true;
        QTest::newRow("neither") << false << false;
    }
    void onlyPresentOutlinesGetTheDocument() {
        QFETCH(bool, project);
        QFETCH(bool, library);
        installFake<FakeProjectOutline>(ProjectOutlinePane::storyboardScene, project);
        installFake<FakeLibraryOutline>(LibraryOutlinePane::storyboardScene, library);
        auto document = std::make_shared<Document>();
        surfkit::ui::ViewControllerPtr owner(new LeftViewController);
        auto* left = static_cast<LeftViewController*>(owner.get());

        // Before the embedding segues ran no outline exists to reach.
        left->setRepresentedObject(document);
        QVERIFY(paneLog().entries.isEmpty());
        left->view();
        QVERIFY(paneLog().entries.isEmpty());
        QCOMPARE(left->nodeViewController() != nullptr, project);
        QCOMPARE(left->libraryViewController() != nullptr, library);
        QCOMPARE(left->tabView()->widget(0)->isEnabled(), project);
        QCOMPARE(left->tabView()->widget(1)->isEnabled(), library);

        left->setRepresentedObject(document);
        QStringList expected;
        if (project) expected << QStringLiteral("outline.setRepresentedObject(document)");
        if (library) expected << QStringLiteral("library.setRepresentedObject(document)");
        QCOMPARE(paneLog().take(), expected);
        // Nothing, and a document of the core that is no application document, leave the outlines as they are.
        left->setRepresentedObject(surfkit::ui::RepresentedObject());
        left->setRepresentedObject(std::make_shared<surfkit::PBRDocument>());
        QVERIFY(paneLog().entries.isEmpty());

        // Going, the pane lets its outlines go with nothing shown.
        owner.reset();
        QStringList gone;
        if (project) gone << QStringLiteral("outline.setRepresentedObject(nothing)");
        if (library) gone << QStringLiteral("library.setRepresentedObject(nothing)");
        QCOMPARE(paneLog().take(), gone);
    }

    void theSelectorsTagsPickTheTab() {
        installFake<FakeProjectOutline>(ProjectOutlinePane::storyboardScene);
        installFake<FakeLibraryOutline>(LibraryOutlinePane::storyboardScene);
        LeftViewController left;
        left.view()->show();
        QVERIFY(left.isScenesTabSelected());
        QTest::mouseClick(left.tabSelector()->segmentButton(1), Qt::LeftButton);
        QCOMPARE(left.tabView()->currentIndex(), 1);
        QVERIFY(left.isLibraryTabSelected());
        QVERIFY(!left.isScenesTabSelected());
        // A tab chosen by code moves the selector along.
        left.tabView()->setCurrentIndex(0);
        QCOMPARE(left.tabSelector()->selectedSegment(), 0);
        // Tags, not positions, decide.
        left.tabSelector()->setTag(1, 0);
        left.tabSelector()->setTag(0, 1);
        QTest::mouseClick(left.tabSelector()->segmentButton(0), Qt::LeftButton);
        QVERIFY(left.isLibraryTabSelected());
    }

    void aTabNamedByANumberIsNeitherTab() {
        LeftViewController left;
        left.view();
        left.tabView()->widget(0)->setProperty(LeftViewController::identifierProperty, 0);
        QVERIFY(!left.isScenesTabSelected());
        QVERIFY(!left.isLibraryTabSelected());
        left.tabView()->setCurrentIndex(1);
        QVERIFY(left.isLibraryTabSelected());
    }

    void anOutlineOfAnotherClassIsNotKept() {
        // A controller that is no project outline, under the project outline's scene.
        installFake<FakeLibraryOutline>(ProjectOutlinePane::storyboardScene);
        LeftViewController left;
        left.view();
        QVERIFY(!left.nodeViewController());
        QVERIFY(!left.tabView()->widget(0)->isEnabled());
        QVERIFY(!left.prepareForSegue(QStringLiteral("OtherSegue"), nullptr));
    }
};

SURFKIT_UI_TEST_MAIN(LeftViewControllerTests)
#include "LeftViewControllerTests.moc"
