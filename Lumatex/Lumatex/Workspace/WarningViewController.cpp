#include "Lumatex/Lumatex/Workspace/WarningViewController.h"

#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "Lumatex/Lumatex/TreeViewController/OutlineItemDelegate.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitUI/Controls/BorrowedViewController.h"
#include "SurfkitUI/Controls/Popover.h"
#include "SurfkitUI/Controls/ViewController.h"

namespace lumatex {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

constexpr int rowRole = Qt::UserRole + 1;

// Icon on the left; the title and the material line, the file, the error below each other.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), WarningViewController::rowHeight};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        base.icon = {};
        QStyle* style = option.widget ? option.widget->style() : nullptr;
        if (style) style->drawControl(QStyle::CE_ItemViewItem, &base, painter, option.widget);
        const auto* row = static_cast<const WarningRow*>(index.data(rowRole).value<void*>());
        if (!row) return;
        painter->save();
        const QRect box = option.rect.adjusted(6, 4, -6, -4);
        const QRect icon(box.left(), box.top(), 40, 40);
        if (!row->thumbnail.isNull())
            painter->drawImage(icon, row->thumbnail.scaled(icon.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        const QRect lines = box.adjusted(48, 0, 0, 0);
        const int line = lines.height() / 3;
        const bool selected = option.state & QStyle::State_Selected;
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        const QFontMetrics boldMetrics(bold);
        const QString title = boldMetrics.elidedText(row->text, Qt::ElideRight, lines.width() / 2);
        painter->drawText(QRect(lines.left(), lines.top(), lines.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                          title);
        painter->setFont(option.font);
        const int materialLeft = lines.left() + boldMetrics.horizontalAdvance(title) + 8;
        const QFontMetrics metrics(option.font);
        painter->drawText(QRect(materialLeft, lines.top(), lines.right() - materialLeft, line),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(row->material, Qt::ElideRight, lines.right() - materialLeft));
        painter->drawText(QRect(lines.left(), lines.top() + line, lines.width(), line),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(row->url, Qt::ElideMiddle, lines.width()));
        if (!selected) painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(QRect(lines.left(), lines.top() + 2 * line, lines.width(), line),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(row->error, Qt::ElideRight, lines.width()));
        painter->restore();
    }
};

} // namespace

class WarningViewController::Model : public QAbstractListModel {
public:
    explicit Model(WarningViewController* owner) : QAbstractListModel(owner), owner_(owner) {}
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(owner_->rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount({})) return {};
        const auto& row = owner_->rows_[static_cast<std::size_t>(index.row())];
        if (!row) return {};
        if (role == rowRole) return QVariant::fromValue(static_cast<void*>(const_cast<WarningRow*>(&*row)));
        if (role == Qt::ToolTipRole) return row->url + QStringLiteral("\n") + row->error;
        if (role == Qt::AccessibleTextRole) return row->text + QStringLiteral(" ") + row->material;
        return {};
    }
    void reset() {
        beginResetModel();
        endResetModel();
    }

private:
    WarningViewController* owner_;
};

std::optional<WarningRow> warningRow(const surfkit::PBRDocument& document, const surfkit::URLRequestError& request) {
    const auto scene = document.projectSceneFor(request.selection);
    const auto material = document.configuration().materialConfigFor(request.selection);
    if (!scene || !material) return std::nullopt;
    WarningRow row;
    const auto variant = material->variant(request.selection.variantIndex);
    const QString materialText = QStringLiteral("Material: ") + text(material->name);
    if (scene->isBuildInScene() && variant) {
        row.text = materialText;
        row.material = QStringLiteral("Variant: ") + text(variant->name);
    } else {
        row.text = text(scene->label());
        row.material = variant ? QStringLiteral("Variant: ") + text(variant->name) : materialText;
    }
    row.thumbnail = imageOf(document.thumbnailFor(request.selection));
    row.url = QString::fromStdString(request.url.string());
    row.error = text(surfkit::errorDescription(request.error));
    return row;
}

WarningViewController::WarningViewController(DocumentSource document, QObject* parent)
    : QObject(parent), document_(std::move(document)), model_(new Model(this)) {}

std::shared_ptr<surfkit::PBRDocument> WarningViewController::document() const {
    return document_ ? document_() : nullptr;
}

WarningViewController::~WarningViewController() {
    if (popover_) {
        popover_->disconnect(this);
        delete popover_;
    }
    delete view_.data();
}

int WarningViewController::numberOfRows() const {
    const auto shown = document();
    if (!shown) return 0;
    const auto requests = shown->permissionRequests();
    return requests ? static_cast<int>(requests->size()) : 0;
}

QWidget* WarningViewController::makeView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("WarningView"));
    view->setFixedWidth(420);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(4);
    tableView_ = new QListView(view);
    tableView_->setObjectName(QStringLiteral("WarningTable"));
    tableView_->setModel(model_);
    tableView_->setItemDelegate(new RowDelegate(tableView_));
    tableView_->setUniformItemSizes(true);
    tableView_->setFrameShape(QFrame::NoFrame);
    tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(tableView_, 1);
    clearButton_ = new QPushButton(tr("Clear"), view);
    clearButton_->setObjectName(QStringLiteral("WarningClearButton"));
    connect(clearButton_, &QPushButton::clicked, this, &WarningViewController::clearButtonAction);
    layout->addWidget(clearButton_, 0, Qt::AlignRight);
    return view;
}

void WarningViewController::reloadData() {
    rows_.clear();
    const auto shown = document();
    if (shown)
        if (const auto requests = shown->permissionRequests())
            for (const surfkit::URLRequestError& request : *requests)
                rows_.push_back(warningRow(*shown, request));
    model_->reset();
    if (tableView_) tableView_->doItemsLayout();
}

int WarningViewController::contentHeight() const {
    return rowHeight * numberOfRows() + extraHeight;
}

void WarningViewController::updateContentSize() {
    if (!popover_ || !view_) return;
    view_->setFixedHeight(contentHeight());
    if (QWidget* window = popover_->window()) window->resize(window->sizeHint());
}

void WarningViewController::show(QWidget* relativeTo) {
    if (!view_) view_ = makeView();
    if (!popover_) {
        popover_ = new surfkit::ui::Popover(this);
        popover_->setBehavior(surfkit::ui::Popover::Behavior::applicationDefined);
        connect(popover_, &surfkit::ui::Popover::closed, this, [this] {
            if (popover_) popover_->deleteLater();
            popover_ = nullptr;
            dontClose_ = false;
        });
        popover_->setContentViewController(
            surfkit::ui::ViewControllerPtr(new surfkit::ui::BorrowedViewController(view_)));
    }
    if (relativeTo && relativeTo->parentWidget()) {
        popover_->show(relativeTo->geometry(), relativeTo->parentWidget(), surfkit::ui::Popover::Edge::maxY);
        dontClose_ = true;
    }
    reloadData();
    updateContentSize();
}

void WarningViewController::toggle(QWidget* relativeTo) {
    if (!popover_) {
        show(relativeTo);
        return;
    }
    close();
}

void WarningViewController::close() {
    dontClose_ = false;
    if (popover_) popover_->close();
}

void WarningViewController::clearButtonAction() {
    if (const auto shown = document()) shown->clearPermissionRequests();
    reloadData();
    close();
    platform::foundation::NotificationCenter::defaultCenter().post(clearNotification, this);
}

} // namespace lumatex
