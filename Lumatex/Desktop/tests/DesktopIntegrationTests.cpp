// The desktop files as the build tree holds them under share/: Qt names our two document forms from a MIME database
// that update-mime-database builds from our package, the desktop entry opens types that database knows, and every
// icon the entry and the types name is there and draws.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTextStream>

#include <map>
#include <ostream>
#include <string>

// Failures print texts, not bytes.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString share = QStringLiteral(LUMATEX_BINARY_DIR "/share");
const QString flatType = QStringLiteral("application/x-lumatex");
const QString packageType = QStringLiteral("application/x-lumatex-package");

// The keys of a desktop file's main group ("Desktop Entry", or "Thumbnailer Entry" for a thumbnailer).
std::map<QString, QString> desktopEntry(const QString& path = share + "/applications/org.lumatex.Lumatex.desktop",
                                        const QString& group = "[Desktop Entry]") {
    std::map<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
    QTextStream in(&file);
    bool inMainGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith('[')) inMainGroup = line == group;
        const qsizetype equals = line.indexOf('=');
        if (inMainGroup && equals > 0) keys[line.left(equals).trimmed()] = line.mid(equals + 1).trimmed();
    }
    return keys;
}

// Whether the SVG file draws something at a desktop's icon size.
bool drawsAt(const QString& file, int size) {
    QSvgRenderer svg(file);
    if (!svg.isValid()) return false;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    painter.end();
    int opaque = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            opaque += qAlpha(image.pixel(x, y)) > 200;
    return opaque > size * size / 4;
}

class Desktop : public ::testing::Test {
protected:
    // The system's types and ours, in a database of their own that the process reads before any other: Qt reads the
    // database once, so the folders are set before the first look-up.
    static void SetUpTestSuite() {
        folder_ = new QTemporaryDir();
        ASSERT_TRUE(folder_->isValid());
        const QString tool = QStandardPaths::findExecutable("update-mime-database");
        ASSERT_FALSE(tool.isEmpty())
            << "update-mime-database is not installed (scripts/setup installs shared-mime-info)";
        const QString packages = folder_->filePath("data/mime/packages");
        ASSERT_TRUE(QDir().mkpath(packages));
        ASSERT_TRUE(QDir().mkpath(folder_->filePath("home")));
        ASSERT_TRUE(QFile::copy(share + "/mime/packages/lumatex.xml", packages + "/lumatex.xml"));
        QProcess update;
        update.start(tool, {folder_->filePath("data/mime")});
        ASSERT_TRUE(update.waitForFinished(30000));
        ASSERT_EQ(update.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(update.exitCode(), 0) << update.readAllStandardError().toStdString();
        qputenv("XDG_DATA_HOME", folder_->filePath("home").toLocal8Bit());
        qputenv("XDG_DATA_DIRS", (folder_->filePath("data") + ":/usr/share").toLocal8Bit());
        static int argc = 1;
        static char name[] = "desktop_tests";
        static char* argv[] = {name, nullptr};
        application_ = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete application_;
        delete folder_;
    }

    static QString path(const QString& name) { return folder_->filePath(name); }
    static QString writeFile(const QString& name, const QByteArray& contents) {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return file.fileName();
    }

    QMimeDatabase database;

private:
    static QTemporaryDir* folder_;
    static QGuiApplication* application_;
};

QTemporaryDir* Desktop::folder_ = nullptr;
QGuiApplication* Desktop::application_ = nullptr;

} // namespace

TEST_F(Desktop, NamesTheFlatDocumentByItsExtensionAsAKindOfJSON) {
    for (const QString name : {"a.pbr", "Upper.PBR"}) {
        SCOPED_TRACE(name.toStdString());
        const QMimeType type = database.mimeTypeForFile(writeFile(name, "{\n  \"materials\" : []\n}\n"));
        EXPECT_EQ(type.name(), flatType);
        EXPECT_TRUE(type.inherits("application/json"));
        EXPECT_EQ(type.comment(), "Lumatex material");
    }
    // The same JSON under another name is no document of ours.
    EXPECT_NE(database.mimeTypeForFile(writeFile("a.json", "{}\n")).name(), flatType);
}

TEST_F(Desktop, NamesThePackageFolderByItsExtensionAsAKindOfFolder) {
    const QString package = path("a.pbrp");
    ASSERT_TRUE(QDir().mkpath(package));
    // Qt, like the file managers, takes any folder for inode/directory when it looks at the folder itself; by its
    // name the folder is our package, which stays a folder to everyone who does not know it.
    const QMimeType type = database.mimeTypeForFile(package, QMimeDatabase::MatchExtension);
    EXPECT_EQ(type.name(), packageType);
    EXPECT_TRUE(type.inherits("inode/directory"));
    EXPECT_EQ(type.comment(), "Lumatex material package");
    EXPECT_TRUE(database.mimeTypeForFile(package).inherits("inode/directory"));
}

TEST_F(Desktop, TheEntryStartsTheProgramOnTheFilesOfTypesTheDatabaseKnows) {
    const auto entry = desktopEntry();
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(entry.at("Exec"), "lumatex %F");
    EXPECT_EQ(entry.at("Name"), "Lumatex");
    QStringList types = entry.at("MimeType").split(';', Qt::SkipEmptyParts);
    for (const QString& name : types) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(database.mimeTypeForName(name).isValid());
    }
    types.sort();
    EXPECT_EQ(types, QStringList({flatType, packageType, "model/gltf+json", "model/gltf-binary"}));
}

TEST_F(Desktop, TheProgramAndEachDocumentTypeHaveAnIconThatDraws) {
    const auto entry = desktopEntry();
    ASSERT_TRUE(entry.count("Icon"));
    const QString icons = share + "/icons/hicolor/scalable";
    QStringList files{icons + "/apps/" + entry.at("Icon") + ".svg"};
    for (const QString& name : {flatType, packageType})
        files << icons + "/mimetypes/" + database.mimeTypeForName(name).iconName() + ".svg";
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_TRUE(drawsAt(file, 48));
    }
}

TEST_F(Desktop, TheThumbnailerIsAskedForTheTypeAFlatDocumentHas) {
    const auto entry = desktopEntry(share + "/thumbnailers/lumatex.thumbnailer", "[Thumbnailer Entry]");
    ASSERT_TRUE(entry.count("MimeType"));
    // A package is a folder to the desktop, which asks for no thumbnail of a folder: only the flat type is listed.
    EXPECT_EQ(entry.at("MimeType").split(';', Qt::SkipEmptyParts), QStringList{flatType});
    EXPECT_EQ(database.mimeTypeForFile(writeFile("thumbnailed.pbr", "{}\n")).name(), flatType);
}

TEST_F(Desktop, ThePreviewerIsOfferedForBothFormsButNotListedAsAnApplication) {
    const auto entry = desktopEntry(share + "/applications/org.lumatex.Preview.desktop");
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(entry.at("NoDisplay"), "true");
    EXPECT_EQ(entry.at("Exec"), "lumatex-preview %u");
    QStringList types = entry.at("MimeType").split(';', Qt::SkipEmptyParts);
    types.sort();
    EXPECT_EQ(types, QStringList({flatType, packageType}));
    for (const QString& name : types)
        EXPECT_TRUE(database.mimeTypeForName(name).isValid()) << name.toStdString();
}
