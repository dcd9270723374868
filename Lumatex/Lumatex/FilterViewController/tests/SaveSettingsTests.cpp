// The popover that keeps a map's values under a name or as the map's default: its controls by mode as the user
// types, what each command stores and writes, and a write that fails (with screenshots of the popover).
#include <QMessageBox>
#include <QtTest>
#include <filesystem>

#include "Lumatex/Lumatex/FilterViewController/SaveSettingsViewController.h"
#include "Lumatex/Lumatex/FilterViewController/tests/ImageItemFixture.h"
#include "SurfkitCore/PBRConfiguration/Curve.h"
#include "SurfkitCore/PBRFilter/SettingsManager.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace lumatex;
using namespace lumatex::testing;
using surfkit::Curve;
using surfkit::FilterName;
using surfkit::SettingsManager;

namespace {

// A popover's content for the roughness map, counting its dismissals.
struct Popup {
    // The owner keeps the controller alive through its base type, and the raw pointer beside it
    // only gives access to the derived members. It is initialised from owner, so owner must stay
    // declared first.
    surfkit::ui::ViewControllerPtr owner{new SaveSettingsViewController};
    SaveSettingsViewController* controller = static_cast<SaveSettingsViewController*>(owner.get());
    int dismissed = 0;

    // The filter is set first, then the name and edit mode, then the dismiss handler, and the view
    // is asked for last, so the controls are first read with all of that in place. Without an
    // editing name neither the name nor the mode is touched, and the popover opens to save.
    Popup(const surfkit::ImageFilterPtr& filter, const std::optional<std::string>& editing) {
        controller->setRepresentedObject(filter);
        if (editing) {
            controller->setSettingName(*editing);
            controller->setEditMode(true);
        }
        // The handler captures this, so a Popup has to stay where it was built for as long as its
        // controller can call back.
        controller->setDismissHandler([this] { ++dismissed; });
        controller->view();
    }
    // Clearing first drops the name an edited setting brings along. The text then arrives as
    // single key presses, so the controls are tested as they react to typing; an empty text leaves
    // just the clearing.
    void type(const QString& text) {
        controller->nameTextField()->clear();
        QTest::keyClicks(controller->nameTextField(), text);
    }
};

// Contrast is passed as text because that is how the values hold it, which lets a test store
// something that is no number, such as "1.5x". The curve is the linear one throughout.
surfkit::FilterValues namedValues(const char* contrast) {
    return surfkit::FilterValues(std::string(contrast), Curve::curvePointVector(Curve::linearCurve()));
}

} // namespace

// Qt Test runs the private slots as tests, pairing a slot with the one of the same name ending in
// _data, which supplies its rows. Q_OBJECT in a .cpp file is why the .moc file is included at the
// end.
class SaveSettingsTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installMainQueue(); }
    // Runs before each test and each data row, because the settings manager is shared by all of
    // them. The save hook is cleared first, so a throwing hook left by a test that stopped early
    // is not in force during the removals. A test that stores a setting under a new name must add
    // that name to the list.
    void init() {
        auto& settings = SettingsManager::shared();
        settings.setSaveHook({});
        settings.removeDefaultFilterSetting(FilterName::roughness);
        for (const char* name : {"Rough", "Other", "Moved", "Flat"})
            settings.removeSetting(name);
    }

    void theControlsFollowTheModeAsTheUserTypes_data() {
        QTest::addColumn<QString>("editing"); // the named setting opened for editing; empty: opened to save
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("checkbox");
        QTest::addColumn<bool>("savedDefault");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("saveTitle");
        QTest::addColumn<bool>("saveEnabled");
        QTest::addColumn<QString>("deleteTitle");
        QTest::addColumn<bool>("deleteEnabled");
        QTest::addColumn<bool>("deleteVisible");
        QTest::newRow("save, no default") << ""
                                          << "" << true << false << "Save Settings"
                                          << "Save as Default" << true << "Reset to Defaults" << false << false;
        // With no name, the checkbox decides whether there is anything to save: off, the save
        // button is disabled, while the titles stay those of the default.
        QTest::newRow("save, checkbox off") << ""
                                            << "" << false << false << "Save Settings"
                                            << "Save as Default" << false << "Reset to Defaults" << false << false;
        // A saved default is what makes the reset button appear here; the rows above, without one,
        // expect it hidden.
        QTest::newRow("save, a saved default") << ""
                                               << "" << true << true << "Save Settings"
                                               << "Save as Default" << true << "Reset to Defaults" << true << true;
        // A name is enough to save even with the checkbox off. The saved default no longer shows a
        // delete button, since the button now speaks of a named setting and none is being edited.
        QTest::newRow("a name typed") << ""
                                      << "Rough" << false << true << "Save Curve"
                                      << "Save as" << true << "Delete" << false << false;
        // Two spaces count as a name, so the text must not be trimmed before the mode is chosen.
        QTest::newRow("blanks are a name") << ""
                                           << "  " << true << false << "Save Curve"
                                           << "Save as" << true << "Delete" << false << false;
        QTest::newRow("editing, same name") << "Rough"
                                            << "Rough" << true << false << "Save Curve"
                                            << "Save as" << true << "Delete" << true << true;
        // Delete applies to the setting that was opened. Once the field holds another name the
        // button is disabled but stays visible, unlike in the rows that opened to save.
        QTest::newRow("editing, another name") << "Rough"
                                               << "Other" << true << false << "Save Curve"
                                               << "Save as" << true << "Delete" << false << true;
        // Clearing the name while editing switches the titles to the default's, yet the delete
        // button stays visible because the popover is still in edit mode. It is disabled, as no
        // default is saved.
        QTest::newRow("editing, name cleared") << "Rough"
                                               << "" << true << false << "Save Settings"
                                               << "Save as Default" << true << "Reset to Defaults" << false << true;
    }
    void theControlsFollowTheModeAsTheUserTypes() {
        QFETCH(QString, editing);
        QFETCH(QString, typed);
        QFETCH(bool, checkbox);
        QFETCH(bool, savedDefault);
        StoneDocument stone;
        // The default is stored before the popover is built, so the popover meets it from the
        // start rather than as a later change.
        if (savedDefault)
            SettingsManager::shared().setDefaultFilterSetting(stone.roughness()->currentSetting(),
                                                              FilterName::roughness);
        // An empty column becomes nullopt, not an empty name, because any value at all would
        // switch the popup to edit mode.
        Popup popup(stone.roughness(), editing.isEmpty() ? std::nullopt : std::optional(editing.toStdString()));
        QCOMPARE(popup.controller->nameTextField()->text(), editing);
        // The checkbox is set before the typing, so a row's last event is the change of name.
        // Where both names are empty, clearing an empty field changes no text, and the row checks
        // the opening state together with the checkbox.
        popup.controller->saveContrastButton()->setChecked(checkbox);
        popup.type(typed);
        auto* c = popup.controller;
        // QTEST compares with the named column of the current row, which is why the expected
        // values are not fetched above.
        QTEST(c->titleLabel()->text(), "title");
        QTEST(c->saveButton()->text(), "saveTitle");
        QTEST(c->saveButton()->isEnabled(), "saveEnabled");
        QTEST(c->deleteButton()->text(), "deleteTitle");
        QTEST(c->deleteButton()->isEnabled(), "deleteEnabled");
        // This popover is never shown, so isVisible() would be false whatever the controller did.
        // isHidden() tells whether the button itself was hidden.
        QTEST(!c->deleteButton()->isHidden(), "deleteVisible");
    }

    void saveAsStoresTheValuesAndWritesTheFileAndItsBackup() {
        StoneDocument stone;
        const auto filter = stone.roughness();
        filter->setContrast(1.4f);
        filter->setCurvePoints(Curve::sCurve());
        Popup popup(filter, std::nullopt);
        popup.type(QStringLiteral("Rough"));
        QTest::mouseClick(popup.controller->saveButton(), Qt::LeftButton);
        QCOMPARE(popup.dismissed, 1);
        const auto stored = SettingsManager::shared().filterValues("Rough");
        QVERIFY(stored);
        // The float 1.4f must come back as the short text "1.4", without the digits of its binary
        // rounding.
        QCOMPARE(stored->contrastValue, std::string("1.4"));
        QCOMPARE(stored->curve, Curve::curvePointVector(Curve::sCurve()));
        QVERIFY(!stored->imageMask && !stored->imageSource);
        // Saved twice: the file and the backup of the first, in the program's own data folder.
        Popup again(filter, std::nullopt);
        again.type(QStringLiteral("Flat"));
        again.controller->saveAction();
        const auto file = SettingsManager::shared().settingsFileURL();
        const auto backup = SettingsManager::shared().backupFileURL();
        // Both paths are optional, and QVERIFY leaves the test when one is missing, so the lines
        // below can dereference them.
        QVERIFY(file && backup);
        QVERIFY(std::filesystem::is_regular_file(*file));
        QVERIFY(std::filesystem::is_regular_file(*backup));
        QVERIFY2(QString::fromStdString(file->string()).startsWith(qEnvironmentVariable("XDG_DATA_HOME")),
                 file->c_str());
    }

    void editingMovesARenamedSettingAndReplacesAnUnchangedOne() {
        StoneDocument stone;
        auto& settings = SettingsManager::shared();
        settings.addSetting(namedValues("2.0"), "Rough");
        stone.roughness()->setContrast(1.2f);

        // Saving under the unchanged name overwrites the entry: the stored "2.0" becomes the
        // filter's current "1.2".
        Popup same(stone.roughness(), std::string("Rough"));
        same.controller->saveAction();
        QCOMPARE(settings.filterValues("Rough")->contrastValue, std::string("1.2"));

        stone.roughness()->setContrast(1.3f);
        Popup renamed(stone.roughness(), std::string("Rough"));
        renamed.type(QStringLiteral("Moved"));
        QVERIFY(!renamed.controller->deleteButton()->isEnabled());
        renamed.controller->saveAction();
        // Saving under a new name in edit mode is a move: "Rough" must be gone and "Moved" must
        // hold the filter's present 1.3, not the 1.2 stored before.
        QVERIFY(!settings.filterValues("Rough"));
        QCOMPARE(settings.filterValues("Moved")->contrastValue, std::string("1.3"));
        QCOMPARE(same.dismissed + renamed.dismissed, 2);

        Popup removing(stone.roughness(), std::string("Moved"));
        QTest::mouseClick(removing.controller->deleteButton(), Qt::LeftButton);
        QVERIFY(!settings.filterValues("Moved"));
        QCOMPARE(removing.dismissed, 1);
    }

    void aSettingSavedWithoutContrastReopensWithTheCheckboxOff_data() {
        QTest::addColumn<QString>("contrast");
        QTest::addColumn<bool>("checked");
        QTest::newRow("without contrast") << "0.0" << false;
        QTest::newRow("with contrast") << "1.5" << true;
        // The number 1.5 at the start is not enough: the trailing x makes the whole text
        // unreadable, and it is treated like a setting without contrast.
        QTest::newRow("unreadable") << "1.5x" << false;
    }
    void aSettingSavedWithoutContrastReopensWithTheCheckboxOff() {
        QFETCH(QString, contrast);
        QFETCH(bool, checked);
        StoneDocument stone;
        // The Latin-1 bytes are a temporary that lives until the end of this statement;
        // namedValues copies them into a std::string before that.
        SettingsManager::shared().addSetting(namedValues(contrast.toLatin1()), "Flat");
        Popup popup(stone.roughness(), std::string("Flat"));
        QCOMPARE(popup.controller->saveContrastButton()->isChecked(), checked);
    }

    void theCheckboxOffSavesContrastZero() {
        StoneDocument stone;
        stone.roughness()->setContrast(1.8f);
        Popup popup(stone.roughness(), std::nullopt);
        popup.type(QStringLiteral("Flat"));
        // The click toggles, so it turns the checkbox off only because a popover opened to save
        // starts with it on. The next line confirms that before anything is saved.
        QTest::mouseClick(popup.controller->saveContrastButton(), Qt::LeftButton);
        QVERIFY(!popup.controller->saveContrastButton()->isChecked());
        popup.controller->saveAction();
        // The filter still stands at 1.8; the stored "0.0" comes from the checkbox alone. It is
        // also the value that makes the reopened popover start with the checkbox off.
        QCOMPARE(SettingsManager::shared().filterValues("Flat")->contrastValue, std::string("0.0"));
        Popup reopened(stone.roughness(), std::string("Flat"));
        QVERIFY(!reopened.controller->saveContrastButton()->isChecked());
    }

    void theDefaultIsSavedReplacedAndReset() {
        StoneDocument stone;
        const auto filter = stone.roughness();
        auto& settings = SettingsManager::shared();

        // Without a saved default, resetting does nothing and the popover stays.
        Popup nothing(filter, std::nullopt);
        // Both ways to the reset are tried, the command itself and the delete button's action, and
        // neither may dismiss the popover.
        nothing.controller->deleteDefaultSetting();
        nothing.controller->deleteAction();
        QCOMPARE(nothing.dismissed, 0);

        filter->setContrast(1.6f);
        Popup first(filter, std::nullopt);
        first.controller->saveAction();
        filter->setContrast(1.9f);
        filter->setImageFilterMask(surfkit::testing::paintedMask(4, 4));
        Popup second(filter, std::nullopt);
        // The second save must replace the first, so 1.9 is expected and not 1.6. The mask is set
        // just before it to show that it stays out of the stored default.
        QTest::mouseClick(second.controller->saveButton(), Qt::LeftButton);
        const auto saved = settings.defaultFilterSetting(FilterName::roughness);
        QVERIFY(saved);
        QCOMPARE(saved->filterValues.contrastValue, std::string("1.9"));
        QVERIFY(!saved->filterValues.imageMask); // the filter's own setting carries no files
        QCOMPARE(first.dismissed + second.dismissed, 2);

        // A name typed: "Save as Default" is not for named settings.
        Popup named(filter, std::nullopt);
        named.type(QStringLiteral("Rough"));
        // The commands are called directly, since with a name typed the buttons stand for the
        // named setting. Each must refuse by itself: no dismissal, and the default saved above
        // still there.
        named.controller->saveAsDefaultAction();
        named.controller->deleteDefaultSetting();
        QCOMPARE(named.dismissed, 0);
        QVERIFY(settings.defaultFilterSetting(FilterName::roughness));

        Popup reset(filter, std::nullopt);
        QVERIFY(reset.controller->deleteButton()->isEnabled());
        QTest::mouseClick(reset.controller->deleteButton(), Qt::LeftButton);
        QVERIFY(!settings.defaultFilterSetting(FilterName::roughness));
        QCOMPARE(reset.dismissed, 1);
    }

    void withoutAFilterNothingIsStored() {
        Popup popup(nullptr, std::nullopt);
        // Without a filter both paths are tried, first with no name, which would save a default,
        // then with one. Neither stores "Rough" nor dismisses the popover.
        popup.controller->saveAction();
        popup.type(QStringLiteral("Rough"));
        popup.controller->saveAction();
        QVERIFY(!SettingsManager::shared().filterValues("Rough"));
        QCOMPARE(popup.dismissed, 0);
    }

    // The item's popover over its strip: a failed write is told in an alert and the popover stays open; the change
    // stays in memory for the next save.
    void aFailedWriteIsToldAndThePopoverStaysOpen() {
        StoneDocument stone;
        surfkit::ui::ViewControllerPtr owner(new ImageItem);
        auto* item = static_cast<ImageItem*>(owner.get());
        item->view()->resize(240, 320);
        item->setRepresentedObject(stone.roughness());
        item->view()->show();
        // The popover is placed relative to the item on screen, so the window has to be exposed
        // before it is presented and its geometry compared.
        QVERIFY(QTest::qWaitForWindowExposed(item->view()));
        surfkit::ui::Popover* popover = SaveSettingsViewController::present(item, std::nullopt);
        QVERIFY(popover && popover->isShown());
        // Both sides are in global coordinates: the popover's lower edge may not reach below the
        // top of the control strip.
        QVERIFY(popover->window()->geometry().bottom() <= item->controlView()->mapToGlobal(QPoint(0, 0)).y());
        auto* controller = static_cast<SaveSettingsViewController*>(popover->contentViewController());
        QTest::keyClicks(controller->nameTextField(), QStringLiteral("Rough"));
        surfkit::ui::testing::saveScreenshot(popover->window(), QStringLiteral("save-settings-light"));
        // The palette belongs to the whole application, so the light one is kept and put back
        // after the dark screenshot. Processing events in between lets the change reach the
        // widgets before they are captured.
        const QPalette light = QApplication::palette();
        QApplication::setPalette(surfkit::ui::testing::darkPalette());
        QApplication::processEvents();
        surfkit::ui::testing::saveScreenshot(popover->window(), QStringLiteral("save-settings-dark"));
        QApplication::setPalette(light);
        // Only the step that writes the temporary file throws; its message is the text looked for
        // in the alert below.
        SettingsManager::shared().setSaveHook([](platform::foundation::SaveStep step) {
            if (step == platform::foundation::SaveStep::writeTemporary) throw std::runtime_error("The disk is full.");
        });
        QString shownText;
        // This is arranged before Return is pressed, so the answer is ready when the alert comes
        // up. The lambda writes to shownText by reference, and it joins both texts of the box
        // because the message may stand in either.
        surfkit::ui::testing::pressAlertButtonLater(QStringLiteral("OK"), [&](QMessageBox* box) {
            shownText = box->text() + QLatin1Char('\n') + box->informativeText();
        });
        // Return in the name field has to trigger the save, just as the button does.
        QTest::keyClick(controller->nameTextField(), Qt::Key_Return);
        QTRY_VERIFY(!shownText.isEmpty());
        QVERIFY2(shownText.contains(QLatin1String("The disk is full.")), qPrintable(shownText));
        QTRY_VERIFY(popover->isShown()); // back, with the name as it was typed
        QCOMPARE(controller->nameTextField()->text(), QStringLiteral("Rough"));
        // The setting is present although its write failed, because the change is kept in memory.
        QVERIFY(SettingsManager::shared().filterValues("Rough"));
        // With the hook removed the same popover can save again, which shows that the failure left
        // it usable.
        SettingsManager::shared().setSaveHook({});
        QTest::mouseClick(controller->saveButton(), Qt::LeftButton);
        QPointer<surfkit::ui::Popover> gone(popover);
        // QPointer turns null when its object is destroyed, so this waits for the popover to be
        // deleted, not just hidden.
        QTRY_VERIFY(!gone);
    }
};

SURFKIT_UI_TEST_MAIN(SaveSettingsTests)
#include "SaveSettingsTests.moc"
