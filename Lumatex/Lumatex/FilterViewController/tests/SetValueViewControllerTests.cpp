// The value entry popover's content: which texts the save button offers, what a save hands on, and a cancel that
// drops the text even when a save follows; and on a map item, a typed digit opening it beside the contrast value
// with the digit in the field, the value applied only to the slider it was opened for.
#include <QtTest>

#include "Lumatex/Lumatex/FilterViewController/SetValueViewController.h"
#include "Lumatex/Lumatex/FilterViewController/tests/ImageItemFixture.h"

using namespace lumatex;
using namespace lumatex::testing;

namespace {

struct RecordingDelegate : SetValueViewControllerDelegate {
    std::vector<std::string> saved;
    void setValueViewControllerDidSave(SetValueViewController* controller) override {
        saved.push_back(controller->valueTextField()->text().toStdString());
    }
};

} // namespace

class SetValueViewControllerTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installMainQueue(); }

    void theSaveButtonOffersTextsInsideTheOpenRange_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("inside") << "99.5" << true;
        QTest::newRow("comma") << "-99,5" << true;
        QTest::newRow("upper bound") << "100" << false;
        QTest::newRow("lower bound") << "-100" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("letters read as 0") << "abc" << true;
        QTest::newRow("both separators read as 0") << "1,5.2" << true;
    }
    void theSaveButtonOffersTextsInsideTheOpenRange() {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        SetValueViewController entry;
        RecordingDelegate delegate;
        entry.setDelegate(&delegate);
        entry.setSettingValue("5");
        entry.view();
        entry.viewDidAppear();
        QVERIFY(entry.saveButton()->isEnabled());
        // Typed over the whole text, as the user edits it.
        entry.valueTextField()->selectAll();
        if (text.isEmpty())
            QTest::keyClick(entry.valueTextField(), Qt::Key_Backspace);
        else
            QTest::keyClicks(entry.valueTextField(), text);
        QCOMPARE(entry.valueTextField()->text(), text);
        QCOMPARE(entry.saveButton()->isEnabled(), enabled);
    }

    void aSaveHandsOnTheTextAndCloses() {
        SetValueViewController entry;
        RecordingDelegate delegate;
        entry.setDelegate(&delegate);
        entry.view();
        entry.viewDidAppear();
        QSignalSpy dismissed(&entry, &SetValueViewController::dismissed);
        // An empty field saves nothing and stays open.
        QCOMPARE(entry.valueTextField()->text(), QString());
        entry.save();
        QVERIFY(delegate.saved.empty());
        QCOMPARE(dismissed.count(), 0);
        // Out of range, a save that still arrives goes through (only the button follows the range).
        entry.valueTextField()->setText(QStringLiteral("250"));
        QVERIFY(!entry.saveButton()->isEnabled());
        QTest::keyClick(entry.valueTextField(), Qt::Key_Return);
        QCOMPARE(delegate.saved, std::vector<std::string>{"250"});
        QCOMPARE(dismissed.count(), 1);
    }

    void withoutADelegateNothingIsOffered() {
        SetValueViewController entry;
        entry.setSettingValue("5");
        entry.view();
        entry.viewDidAppear();
        QVERIFY(!entry.saveButton()->isEnabled());
        QSignalSpy dismissed(&entry, &SetValueViewController::dismissed);
        entry.save();
        QCOMPARE(dismissed.count(), 1);
    }

    void escapeDropsTheTextEvenWhenASaveFollows() {
        SetValueViewController entry;
        RecordingDelegate delegate;
        entry.setDelegate(&delegate);
        entry.setSettingValue("7");
        entry.view();
        entry.viewDidAppear();
        QSignalSpy dismissed(&entry, &SetValueViewController::dismissed);
        QTest::keyClick(entry.valueTextField(), Qt::Key_Escape);
        QVERIFY(entry.willCancel());
        QCOMPARE(dismissed.count(), 1);
        // The field commits as the popover closes: ignored.
        QTest::keyClick(entry.valueTextField(), Qt::Key_Return);
        entry.save();
        QVERIFY(delegate.saved.empty());
        QCOMPARE(dismissed.count(), 1);
    }

    void aTypedDigitOpensTheEntryForTheTargetSlider() {
        StoneDocument stone(64, 48);
        auto owned = surfkit::ui::ViewControllerPtr(new ImageItem);
        auto* item = static_cast<ImageItem*>(owned.get());
        RecordingCollection collection;
        collection.items = {item};
        collection.stored = stone.document;
        collection.material = stone.material;
        item->setDelegate(&collection);
        item->setRepresentedObject(stone.roughness());
        item->view()->resize(ImageItem::minimumWidth + 40, 200);
        item->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(item->view()));
        item->setSelected(true);
        item->curveView()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(item->curveView()));

        QTest::keyClick(item->curveView(), Qt::Key_5, {}, -1);
        SetValueViewController* entry = item->valueEntry();
        QVERIFY(entry);
        QVERIFY(item->setValuePopover() && item->setValuePopover()->isShown());
        QCOMPARE(entry->slider(), item->contrastSlider());
        QCOMPARE(entry->valueTextField()->text(), QStringLiteral("5"));
        QCOMPARE(entry->valueTextField()->cursorPosition(), 1);
        QVERIFY(!entry->valueTextField()->hasSelectedText());
        QVERIFY(entry->saveButton()->isEnabled());
        // It hangs on the right of the item, at the height of the contrast value.
        const QRect popover = item->setValuePopover()->window()->geometry();
        const QPoint label = item->contrastValueLabel()->mapToGlobal(QPoint(0, 0));
        QVERIFY(popover.left() >= item->controlView()->mapToGlobal(QPoint(0, 0)).x() + item->controlView()->width());
        QVERIFY(popover.top() <= label.y() + item->contrastValueLabel()->height());

        // Saved for the contrast slider while it is still the target: the contrast becomes the value.
        entry->valueTextField()->setText(QStringLiteral("2,5"));
        entry->save();
        QCOMPARE(item->imageFilter()->contrast(), 2.5f);
        QTRY_VERIFY(!item->setValuePopover());

        // The keyboard is back where it was. Opened for the contrast slider, saved after another slider became the
        // target: nothing changes.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(item->curveView()));
        QTest::keyClick(item->curveView(), Qt::Key_7, {}, -1);
        entry = item->valueEntry();
        QVERIFY(entry);
        ControlSlider other;
        item->selectSlider(&other, nullptr);
        entry->save();
        QCOMPARE(item->imageFilter()->contrast(), 2.5f);
        QCOMPARE(other.doubleValue(), ControlSlider().doubleValue());
        item->selectSlider(nullptr, nullptr);
    }
};

QTEST_MAIN(SetValueViewControllerTests)
#include "SetValueViewControllerTests.moc"
