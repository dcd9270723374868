// The open and save panels of documents: Qt's own (non-native) file dialog, in which a package folder ("*.pbrp")
// is chosen like a file: opening one (double click, Return or the button) chooses it instead of entering it, and
// saving over one asks first, like saving over a file.
#pragma once

#include <QFileDialog>
#include <QStringList>
#include <vector>

namespace lumatex {

class DocumentFileDialog : public QFileDialog {
    Q_OBJECT
public:
    enum class Mode { open, save };
    // A save type: the name filter shown and the extension it stands for, in the order offered.
    struct SaveType {
        QString filter;
        QString extension;
    };
    static constexpr const char* packageExtension = "pbrp";

    // An open panel for documents (several may be chosen).
    explicit DocumentFileDialog(QWidget* parent = nullptr);
    // A save panel offering the types in order, proposing the name in the folder.
    DocumentFileDialog(const std::vector<SaveType>& types, const QString& folder, const QString& name,
                       QWidget* parent = nullptr);

    Mode mode() const { return mode_; }
    // After acceptance: the chosen paths (the package folders among them as they are).
    const QStringList& chosenPaths() const { return chosen_; }
    // After a save: the extension of the type chosen.
    QString chosenExtension() const;

    // A folder whose name ends in ".pbrp".
    static bool isPackage(const QString& path);

    void accept() override;

private:
    void packageEntered(const QString& folder);
    void finishWith(const QStringList& paths);

    Mode mode_;
    std::vector<SaveType> types_;
    QStringList chosen_;
};

} // namespace lumatex
