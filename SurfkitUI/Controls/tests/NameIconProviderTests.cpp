// File dialogs list files by name and status alone: a non-native dialog given the name icons shows each entry's kind
// from its name (a folder, a file with its suffix, a file without one), whatever the file holds.
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTemporaryDir>

#include "SurfkitUI/Controls/NameIconProvider.h"
#include "SurfkitUI/Controls/tests/UiTestSupport.h"

using namespace surfkit::ui;

class NameIconProviderTests : public QObject {
    Q_OBJECT
private slots:
    void aDialogListsKindsByName() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Bricks")));
        // A JPEG named as a PNG, and a file without a suffix: neither is opened to tell its kind.
        for (const auto& [name, bytes] : {std::pair("Wall.png", QByteArray("\xff\xd8\xff\xe0", 4)),
                                          std::pair("notes", QByteArray("plain words"))}) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        useNameIcons(&dialog);
        QVERIFY(dynamic_cast<const NameIconProvider*>(dialog.iconProvider()));
        dialog.setDirectory(folder.path());
        dialog.show();
        auto* model = dialog.findChild<QFileSystemModel*>();
        QVERIFY(model);
        const QModelIndex root = model->index(folder.path());
        QTRY_COMPARE(model->rowCount(root), 3);
        QStringList kinds;
        for (int row = 0; row < model->rowCount(root); ++row) {
            const QModelIndex index = model->index(row, 0, root);
            kinds << model->fileName(index) + QLatin1Char('=') + model->type(index);
            QVERIFY(!model->fileIcon(index).isNull());
        }
        kinds.sort();
        QCOMPARE(kinds, QStringList({QStringLiteral("Bricks=Folder"), QStringLiteral("Wall.png=PNG File"),
                                     QStringLiteral("notes=File")}));
    }
};

QTEST_MAIN(NameIconProviderTests)
#include "NameIconProviderTests.moc"
