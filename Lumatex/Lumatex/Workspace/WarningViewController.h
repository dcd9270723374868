// The warnings popover: the files the document could not read, one row per request (the material or variant, its
// thumbnail, the file and the error), and a Clear button that empties the document's list. It opens pinned below the
// toolbar's warning button: a click elsewhere does not close it; Clear or the warnings command a second time does.
// Clearing posts "WarningClearNotification" with this controller as object, which hides its window's warning
// button. Main thread only.
#pragma once

#include <QAbstractListModel>
#include <QImage>
#include <QListView>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "SurfkitCore/PBRDocument/URLRequestError.h"

namespace surfkit {
class PBRDocument;
namespace ui {
class Popover;
}
} // namespace surfkit

namespace lumatex {

// What a row shows.
struct WarningRow {
    QString text;
    QString material;
    QString url;
    QString error;
    QImage thumbnail;
};

// The row of one request: none when the document has no project scene or stored material for its selection. On the
// built-in scene a variant shows "Material: <material>" and "Variant: <variant>"; elsewhere the scene's label and
// "Variant: <variant>" when the selection names one, else "Material: <material>".
std::optional<WarningRow> warningRow(const surfkit::PBRDocument& document, const surfkit::URLRequestError& request);

class WarningViewController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* clearNotification = "WarningClearNotification";
    static constexpr int rowHeight = 56;
    // Added to the rows' height: the Clear button's strip.
    static constexpr int extraHeight = 32;

    // Gives the document whose requests are listed (none: an empty list).
    using DocumentSource = std::function<std::shared_ptr<surfkit::PBRDocument>()>;

    explicit WarningViewController(DocumentSource document, QObject* parent = nullptr);
    ~WarningViewController() override;

    // The number of requests: none without a document.
    int numberOfRows() const;
    // Opens the popover below the sender (made when there is none), pinned, sized to the list, and reloads it.
    void show(QWidget* relativeTo);
    // The warnings command: shows the popover when there is none, else unpins and closes it.
    void toggle(QWidget* relativeTo);
    // Clear: the document forgets its requests, the list empties, the popover closes, the notification is posted.
    void clearButtonAction();
    void close();
    void reloadData();
    // rows x 56 + 32.
    int contentHeight() const;

    surfkit::ui::Popover* popover() const { return popover_; }
    bool dontClose() const { return dontClose_; }
    QListView* tableView() const { return tableView_; }
    QPushButton* clearButton() const { return clearButton_; }
    const std::vector<std::optional<WarningRow>>& rows() const { return rows_; }

private:
    class Model;
    QWidget* makeView();
    void updateContentSize();

    std::shared_ptr<surfkit::PBRDocument> document() const;

    DocumentSource document_;
    Model* model_ = nullptr;
    std::vector<std::optional<WarningRow>> rows_;
    surfkit::ui::Popover* popover_ = nullptr;
    QPointer<QWidget> view_;
    QPointer<QListView> tableView_;
    QPointer<QPushButton> clearButton_;
    bool dontClose_ = false;
};

} // namespace lumatex
