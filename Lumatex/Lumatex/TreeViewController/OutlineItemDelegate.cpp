/*
 * Draws, measures and edits the rows of an outline, choosing height, icon size and content by the
 * type of the node behind the row. Nearly every entry point first turns its index into an
 * OutlineNode with nodeOf, which goes through the controller's model and gives null once detach()
 * has run. Painting, tool tips and editor placement share the same rectangle functions, so what is
 * drawn, what answers the mouse and where an editor sits stay aligned as long as the geometry is
 * changed there. In an edit, createEditor makes the field, setEditorData fills it, and the typed
 * text goes to the controller, never straight to the model.
 */
#include "Lumatex/Lumatex/TreeViewController/OutlineItemDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionComboBox>
#include <QToolTip>

#include "Lumatex/Lumatex/TreeViewController/NodeViewController.h"
#include "Lumatex/Lumatex/TreeViewController/OutlineModel.h"
#include "Platform/Foundation/Localized.h"
#include "Platform/Imaging/Bitmap.h"
#include "SurfkitCore/PBRDocument/PBRProjectScene.h"
#include "SurfkitCore/PBRLibrary/ImageCache.h"
#include "SurfkitCore/PBRLibrary/SceneNode.h"
#include "SurfkitCore/PBRLibrary/VariantNode.h"
#include "SurfkitUI/Controls/PaletteIcon.h"

namespace lumatex {

namespace {

// Side of the square icon on scene, variant and material rows. rowHeight must leave room for it:
// the lowest of these rows is the font's height plus 42.
constexpr int sceneIconSize = 40;
constexpr int smallIconSize = 16;
// The size library pictures are asked for: sharp at twice the scale of a scene row's icon.
constexpr int materialPictureSize = 2 * sceneIconSize;
constexpr int indicatorSize = 14;
constexpr int margin = 4;
constexpr int cornerRadius = 6;

// Icon for a file, or a generic folder or file icon when there is none. A path that does not exist
// is not a directory either, so it gets the generic file icon.
QIcon fileIcon(const std::filesystem::path& file) {
    static QFileIconProvider provider;
    const QFileInfo info(QString::fromStdString(file.string()));
    QIcon icon = info.exists() ? provider.icon(info) : QIcon();
    if (icon.isNull()) icon = provider.icon(info.isDir() ? QFileIconProvider::Folder : QFileIconProvider::File);
    return icon;
}

QIcon applicationIcon() {
    QIcon icon = QApplication::windowIcon();
    return icon.isNull() ? outlineImage(QStringLiteral("AppIcon")) : icon;
}

QString text(const char* english) {
    return QString::fromStdString(platform::foundation::localized(english));
}

// Plain rows are those that can carry the indicators, their tool tips and a variant pop-up. A type
// not listed here counts as plain, so a new type with its own layout has to be added. The answer
// looks at the type alone; callers also ask isGroup(), because a node can be a group by its title.
bool isPlainType(OutlineNodeType type) {
    switch (type) {
    case OutlineNodeType::scene:
    case OutlineNodeType::variant:
    case OutlineNodeType::material:
    case OutlineNodeType::separator:
    case OutlineNodeType::category:
    case OutlineNodeType::subCategory:
        return false;
    default:
        return true;
    }
}

} // namespace

QIcon outlineImage(const QString& name) {
    return surfkit::ui::paletteImage("Lumatex", name);
}

// Besides paint, titleRect calls this to learn whether a title must make room for an icon. A null
// icon, as the default branch gives, therefore moves the title to the left margin.
QIcon outlineIcon(const OutlineNode& node) {
    switch (node.type) {
    case OutlineNodeType::scene: {
        auto scene = node.objectAs<surfkit::PBRProjectScene>();
        if (scene) {
            // The thumbnail comes first, then the icon of the scene's file, then the
            // application's, so a scene without a picture still fills its large icon space.
            const QImage image = imageOf(scene->thumbnail());
            if (!image.isNull()) return QIcon(QPixmap::fromImage(image));
        }
        if (node.url) return fileIcon(*node.url);
        return applicationIcon();
    }
    case OutlineNodeType::variant: {
        auto variant = node.objectAs<surfkit::VariantNode>();
        const QImage image = variant ? imageOf(variant->thumbnail()) : QImage();
        return image.isNull() ? applicationIcon() : QIcon(QPixmap::fromImage(image));
    }
    case OutlineNodeType::geometry:
        return outlineImage(QStringLiteral("Geometry"));
    case OutlineNodeType::light:
        return outlineImage(QStringLiteral("Dodge"));
    case OutlineNodeType::camera:
        return outlineImage(QStringLiteral("HDRCameraOff"));
    case OutlineNodeType::subCategory:
        // The desktop's folder icon; without an icon theme, our own (Qt's stand-in would be a hard disk).
        return QIcon::fromTheme(QStringLiteral("folder"), outlineImage(QStringLiteral("Folder")));
    case OutlineNodeType::material: {
        if (!node.url) return applicationIcon();
        // A library material shows its picture from the browser's image cache, which has the thumbnailer draw it;
        // until the picture is there ("ImagePreviewLoaded" reloads the row) the file's own icon stands in.
        const QImage image = imageOf(surfkit::ImageCache::shared().image(*node.url, materialPictureSize));
        return image.isNull() ? fileIcon(*node.url) : QIcon(QPixmap::fromImage(image));
    }
    default:
        return {};
    }
}

OutlineItemDelegate::OutlineItemDelegate(NodeViewController* controller, QObject* parent)
    : QStyledItemDelegate(parent), controller_(controller) {}

// Null after detach() and for an index that is not the model's own, so callers check before using
// the node.
OutlineNode* OutlineItemDelegate::nodeOf(const QModelIndex& index) const {
    return controller_ ? controller_->treeControllerObject()->model()->nodeOf(index) : nullptr;
}

// Measured with the application's font, not the view's, plus six pixels of air. A font 16 high
// gives 22.
int OutlineItemDelegate::baseHeight() const {
    return QFontMetrics(QApplication::font()).height() + 6;
}

// With a base of 22, a category is 26 high, a scene or variant 58, a material 64 and a separator
// 8. A missing node gets the base height.
int OutlineItemDelegate::rowHeight(const OutlineNode* node) const {
    const int base = baseHeight();
    if (!node) return base;
    switch (node->type) {
    case OutlineNodeType::category:
    case OutlineNodeType::subCategory:
        return base + 4;
    case OutlineNodeType::separator:
        return 8;
    case OutlineNodeType::scene:
    case OutlineNodeType::variant:
        return base + 36;
    case OutlineNodeType::material:
        return base + 42;
    default:
        return base;
    }
}

// Centred on the row's middle pixel. In a scene row from y 0 to 57 the centre is 28, so the icon
// starts at 28 - 20 = 8 and ends at 47.
QRect OutlineItemDelegate::iconRect(const OutlineNode& node, const QRect& row) {
    const bool large = node.type == OutlineNodeType::scene || node.type == OutlineNodeType::variant ||
                       node.type == OutlineNodeType::material;
    const int size = large ? sceneIconSize : smallIconSize;
    return QRect(row.left() + margin, row.center().y() - size / 2, size, size);
}

// Exclusion wins when both export flags are set. exportState has to point to one of the class's
// own constants, because helpEvent picks its tip by comparing the pointer, not the text.
OutlineItemDelegate::Indicators OutlineItemDelegate::indicatorsOf(const OutlineNode& node) {
    Indicators indicators;
    indicators.hidden = node.flags.contains(OutlineNodeFlag::hideNode);
    if (node.flags.contains(OutlineNodeFlag::ignoreNode))
        indicators.exportState = exclusionImage;
    else if (node.flags.contains(OutlineNodeFlag::keepNode))
        indicators.exportState = keepImage;
    return indicators;
}

// QRect::right() is the last pixel inside the row. For a row from x 0 to 199 the box starts at 199
// - 4 - 14 = 181.
QRect OutlineItemDelegate::hiddenIndicatorRect(const QRect& row) const {
    return QRect(row.right() - margin - indicatorSize, row.center().y() - indicatorSize / 2, indicatorSize,
                 indicatorSize);
}

// Without a hidden indicator the export state takes the outermost place. With one it moves left by
// 14 + 4, from 181 to 163 in a row ending at 199, so callers must pass the same hidden value that
// was painted.
QRect OutlineItemDelegate::exportIndicatorRect(const QRect& row, bool hidden) const {
    QRect rect = hiddenIndicatorRect(row);
    if (hidden) rect.translate(-(indicatorSize + margin), 0);
    return rect;
}

// Starts from the row less its margins and cuts away what else is shown. On the left a large icon
// moves the title to 4 + 40 + 4 = 48, a small one to 24. Group rows keep the full width, having
// neither icon nor indicators.
QRect OutlineItemDelegate::titleRect(const OutlineNode& node, const QRect& row, const QWidget* view) {
    QRect rect = row.adjusted(margin, 0, -margin, 0);
    const bool large = node.type == OutlineNodeType::scene || node.type == OutlineNodeType::variant ||
                       node.type == OutlineNodeType::material;
    if (!node.isGroup() && !outlineIcon(node).isNull())
        rect.setLeft(rect.left() + (large ? sceneIconSize : smallIconSize) + margin);
    if (isPlainType(node.type) && !node.isGroup()) {
        // The pop-up already stands left of the indicators, so their width is subtracted only when
        // there is no pop-up. The extra 1 leaves exactly four free pixels, since right() is itself
        // part of the title.
        const QRect popup = variantPopupRect(node, row, view);
        if (!popup.isEmpty())
            rect.setRight(popup.left() - margin - 1);
        else
            rect.setRight(rect.right() - indicatorsWidth(node));
    }
    return rect;
}

// Each indicator brings its own margin: 0, 18 or 36 pixels. titleRect and variantPopupRect both
// rely on this matching the two indicator rectangles.
int OutlineItemDelegate::indicatorsWidth(const OutlineNode& node) {
    const Indicators indicators = indicatorsOf(node);
    return (indicators.hidden ? indicatorSize + margin : 0) + (indicators.exportState ? indicatorSize + margin : 0);
}

// Works from the right edge inwards. In a row from x 0 to 199 with one indicator, right is 199 - 4
// - 18 = 177; a wanted width of 120 is cut to 100, so the pop-up covers 78 to 177 and the title
// ends at 73. An empty rectangle tells titleRect that there is no pop-up.
QRect OutlineItemDelegate::variantPopupRect(const OutlineNode& node, const QRect& row, const QWidget* view) {
    auto sceneNode = node.objectAs<surfkit::SceneNode>();
    if (!sceneNode || sceneNode->variants().empty() || !isPlainType(node.type) || node.isGroup()) return {};
    // As wide as the longest of its items, so the variant in use shows whole, but never more than half the row:
    // the node's name keeps the other half.
    const QFontMetrics metrics = view ? view->fontMetrics() : QFontMetrics(QApplication::font());
    int text = std::max(metrics.horizontalAdvance(QString::fromLatin1(variantOriginalTitle)),
                        metrics.horizontalAdvance(QString::fromUtf8(variantEditTitle)));
    for (const surfkit::MaterialVariant& variant : sceneNode->variants())
        text = std::max(text, metrics.horizontalAdvance(QString::fromStdString(variant.name)));
    // The style adds its own frame and arrow to the text size, so the option needs the metrics the
    // text was measured with, also when there is no view to initialise it from.
    QStyleOptionComboBox box;
    if (view) box.initFrom(view);
    box.fontMetrics = metrics;
    const QStyle* style = view ? view->style() : QApplication::style();
    // expandedTo keeps a negative size from a style from reaching the rectangle arithmetic below.
    const QSize wanted =
        style->sizeFromContents(QStyle::CT_ComboBox, &box, QSize(text, metrics.height()), view).expandedTo({0, 0});
    const int right = row.right() - margin - indicatorsWidth(node);
    const int width = std::min(wanted.width(), row.width() / 2);
    const int height = std::min(wanted.height(), row.height());
    return QRect(right - width + 1, row.top() + (row.height() - height) / 2, width, height);
}

// Paints from back to front: the style's background, then the icon, the title and the indicators.
// Separators and groups finish early in branches of their own.
void OutlineItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const OutlineNode* node = nodeOf(index);
    if (!node) return;
    QStyleOptionViewItem opt = option;
    // Fills opt from the model, title included, so the clearing has to come after it; otherwise
    // the style would draw the title underneath ours.
    initStyleOption(&opt, index);
    // The selection background and focus, without the default text and icon.
    opt.text.clear();
    opt.icon = QIcon();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    // A separator gets no item background, so it never looks selected.
    if (node->type != OutlineNodeType::separator)
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    // Pen, font, clip and render hints change below. Each way out from here needs its own
    // restore(), or the next row would inherit them.
    painter->save();
    const QRect row = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    const QColor textColor = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);

    if (node->type == OutlineNodeType::separator) {
        const int y = row.center().y();
        painter->fillRect(QRect(row.left(), y, row.width(), 1), palette.color(QPalette::Mid));
        painter->fillRect(QRect(row.left(), y + 1, row.width(), 1), palette.color(QPalette::Light));
        painter->restore();
        return;
    }

    if (node->isGroup()) {
        QFont font = option.font;
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        painter->setFont(font);
        painter->setPen(selected ? textColor : palette.color(QPalette::PlaceholderText));
        painter->drawText(titleRect(*node, row, opt.widget), Qt::AlignVCenter | Qt::AlignLeft,
                          opt.fontMetrics.elidedText(node->displayTitle().toUpper(), Qt::ElideRight, row.width()));
        painter->restore();
        return;
    }

    const bool large = node->type == OutlineNodeType::scene || node->type == OutlineNodeType::variant ||
                       node->type == OutlineNodeType::material;
    const QIcon icon = controller_ && controller_->needLaterImageRequest() && node->type == OutlineNodeType::material
                           ? applicationIcon()
                           : outlineIcon(*node);
    if (!icon.isNull()) {
        const QRect iconRect = OutlineItemDelegate::iconRect(*node, row);
        painter->setRenderHint(QPainter::Antialiasing);
        // Rounds the corners of pictures. Small icons are drawn whole.
        if (large) {
            QPainterPath clip;
            clip.addRoundedRect(QRectF(iconRect), cornerRadius, cornerRadius);
            painter->setClipPath(clip);
        }
        icon.paint(painter, iconRect);
        // The clip covers just the icon; left on, it would cut away the title and the info line.
        painter->setClipping(false);
    }

    const QRect title = titleRect(*node, row, opt.widget);
    painter->setPen(textColor);
    painter->setFont(option.font);
    const std::optional<QString> info = node->info();
    // Two lines need both a large row and an info text. OutlineNode::info() answers for scenes
    // alone, so variants and materials take the single centred line below.
    if (large && info) {
        const QFontMetrics metrics(option.font);
        QRect top = title;
        top.setBottom(row.center().y());
        painter->drawText(top, Qt::AlignBottom | Qt::AlignLeft,
                          metrics.elidedText(node->displayTitle(), Qt::ElideRight, title.width()));
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        painter->setFont(small);
        painter->setPen(selected ? textColor : palette.color(QPalette::PlaceholderText));
        // The halves meet at the row's centre: in a row from y 0 to 57 the title's rectangle ends
        // at 28 and the info's starts at 30.
        QRect bottom = title;
        bottom.setTop(row.center().y() + 2);
        painter->drawText(bottom, Qt::AlignTop | Qt::AlignLeft,
                          QFontMetrics(small).elidedText(*info, Qt::ElideRight, title.width()));
    } else {
        painter->drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(option.font).elidedText(node->displayTitle(), Qt::ElideRight, title.width()));
    }

    // Group rows have already returned, so the type is enough here. Scene, variant and material
    // rows show no indicators even when their flags are set.
    if (isPlainType(node->type)) {
        const Indicators indicators = indicatorsOf(*node);
        if (indicators.hidden) outlineImage(QString::fromLatin1(hiddenImage)).paint(painter, hiddenIndicatorRect(row));
        if (indicators.exportState)
            outlineImage(QString::fromLatin1(indicators.exportState))
                .paint(painter, exportIndicatorRect(row, indicators.hidden));
    }
    painter->restore();
}

// A view may ask before the row has a width; 200 stands in then. The height depends on the node
// alone.
QSize OutlineItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return QSize(option.rect.width() > 0 ? option.rect.width() : 200, rowHeight(nodeOf(index)));
}

// Tests the mouse against the rectangles paint used, so a tip belongs to the indicator under the
// pointer. Returning true ends the event; anywhere else the base class handles it.
bool OutlineItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    const OutlineNode* node = nodeOf(index);
    if (event->type() == QEvent::ToolTip && node && isPlainType(node->type) && !node->isGroup()) {
        const Indicators indicators = indicatorsOf(*node);
        QString tip;
        if (indicators.hidden && hiddenIndicatorRect(option.rect).contains(event->pos()))
            tip = text(hiddenToolTip);
        else if (indicators.exportState && exportIndicatorRect(option.rect, indicators.hidden).contains(event->pos()))
            tip = text(indicators.exportState == keepImage ? keepToolTip : exclusionToolTip);
        if (!tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), tip, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Returning null makes the view open no editor. The view owns the field through its parent widget.
QWidget* OutlineItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex& index) const {
    OutlineNode* node = nodeOf(index);
    if (!node || !node->isEditable()) return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("titleEditor"));
    editor->setFrame(true);
    // textEdited fires for typing but not for setText, so filling the field in setEditorData does
    // not reach nameDidChange. The lambda keeps a bare node pointer: the node must stay alive
    // while the field is open. controller_ is read at each keystroke, so a detach during an edit
    // is respected.
    connect(editor, &QLineEdit::textEdited, this, [this, editor, node] {
        if (controller_) controller_->nameDidChange(editor, node);
    });
    return editor;
}

// Qt calls this again when the row's data changes during an edit. Leaving a field that has text
// alone keeps such a reload from overwriting what the user has typed.
void OutlineItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* field = qobject_cast<QLineEdit*>(editor);
    const OutlineNode* node = nodeOf(index);
    if (!field || !node || !field->text().isEmpty()) return;
    std::optional<QString> editing;
    // A group may be edited under a different text than it shows. When the controller has none,
    // the display title is used, without the upper case of the painted row.
    if (node->isGroup() && controller_) editing = controller_->editingStringValue(*node);
    field->setText(editing.value_or(node->displayTitle()));
}

// The model argument is left unused: the controller decides what becomes of the text. After a
// detach the edit is dropped.
void OutlineItemDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
    if (auto* field = qobject_cast<QLineEdit*>(editor); field && controller_)
        controller_->nameDidEndEditing(field, nodeOf(index));
}

void OutlineItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const {
    const OutlineNode* node = nodeOf(index);
    // The view places a node row's variant pop-up (its index widget) through here too: beside the name.
    if (qobject_cast<QComboBox*>(editor)) {
        if (node) editor->setGeometry(variantPopupRect(*node, option.rect, option.widget));
        return;
    }
    // The field takes the title's width but keeps its own height, centred on the row. A field 24
    // high on a row from y 0 to 21 starts at 10 - 12 = -2, reaching slightly past the row instead
    // of squeezing its text.
    QRect rect = node ? titleRect(*node, option.rect, option.widget) : option.rect;
    const int height = editor->sizeHint().height();
    editor->setGeometry(rect.left(), option.rect.center().y() - height / 2, rect.width(), height);
}

} // namespace lumatex
