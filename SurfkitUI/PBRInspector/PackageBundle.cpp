/*
 * Finds the package's resource bundle once and serves image paths and texts from it. Both kinds of
 * lookup go through packageBundle(), so the first to need it starts the folder search. The string
 * table is read later still, at the first text the program itself does not translate.
 */
#include "SurfkitUI/PBRInspector/PackageBundle.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>

#include "Platform/Foundation/Localized.h"
#include "SurfkitCore/PBRConfiguration/PackageResources.h"

namespace surfkit::ui {

namespace {

// Lies in whichever binary holds the package's code; its address names the bundle beside that binary.
const char bundleFinder = 0;

constexpr const char* stringTableName = "Localizable";
// The table file is small; anything larger is not ours.
constexpr qint64 stringTableLimit = 1 << 20;

// A missing, unreadable, oversized or malformed file gives an empty table, so that texts fall back
// to their keys. The limit is 1,048,576 bytes, and a file of exactly that size is still read.
std::map<std::string, std::string> readStringTable() {
    std::map<std::string, std::string> table;
    const auto path = packageBundle().urlForResource(stringTableName, "json");
    if (!path) return table;
    QFile file(QString::fromStdString(path->string()));
    if (!file.open(QIODevice::ReadOnly) || file.size() > stringTableLimit) return table;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString()) table[it.key().toStdString()] = it.value().toString().toStdString();
    return table;
}

} // namespace

std::vector<std::filesystem::path> packageBundleCandidates() {
    return PackageResources::candidateFolders(&bundleFinder);
}

const platform::foundation::Bundle& packageBundle() {
    static const platform::foundation::Bundle found =
        PackageResources::require(packageBundleName, packageBundleCandidates());
    return found;
}

std::optional<std::filesystem::path> packageImagePath(const std::string& name) {
    if (auto svg = packageBundle().urlForResource(name, "svg")) return svg;
    return packageBundle().urlForResource(name, "png");
}

// Getting the key back from localized() counts as having no translation, so a translation
// identical to its key also goes on to the package's table.
QString packageLocalized(const std::string& key) {
    const std::string translated = platform::foundation::localized(key);
    if (translated != key) return QString::fromStdString(translated);
    static const std::map<std::string, std::string> table = readStringTable();
    auto it = table.find(key);
    return QString::fromStdString(it != table.end() ? it->second : key);
}

} // namespace surfkit::ui
