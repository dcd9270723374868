// Paints every row of an outline: group rows in upper case, scene and variant rows with a large rounded icon and an
// info line, material rows with their preview, plain rows with the hidden and export-state indicators (with tool
// tips), and separators; gives each type its height; and edits titles in place with a line editor whose text the
// controller checks while typing and when editing ends. Main thread only.
#pragma once

#include <QIcon>
#include <QImage>
#include <QStyledItemDelegate>

#include "Lumatex/Lumatex/TreeViewController/OutlineNode.h"
#include "Platform/Imaging/Bitmap.h"
#include "SurfkitUI/Controls/BitmapImage.h"

namespace lumatex {

class NodeViewController;

// The outline's images: the Lumatex package's SVGs by name ("Geometry", "InclusiveGreen" ...), their line work in
// the palette's colours; a missing one is a null icon.
QIcon outlineImage(const QString& name);
using surfkit::ui::imageOf;
// The icon a row shows: a scene's or variant's thumbnail, the type's image, a file's icon, else the application's.
QIcon outlineIcon(const OutlineNode& node);

class OutlineItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr const char* hiddenImage = "HiddenState";
    static constexpr const char* exclusionImage = "Exclusion";
    static constexpr const char* keepImage = "InclusiveGreen";
    static constexpr const char* hiddenToolTip = "Node will be marked as hidden for export";
    static constexpr const char* exclusionToolTip = "Exclude node and all children from export";
    static constexpr const char* keepToolTip = "Keep node and all children but exclude siblings for export";

    OutlineItemDelegate(NodeViewController* controller, QObject* parent = nullptr);
    // The controller is going: rows are no longer painted or edited through it.
    void detach() { controller_ = nullptr; }

    // The height of a plain row; the others are measured from it.
    int baseHeight() const;
    int rowHeight(const OutlineNode* node) const;

    // The indicators a plain row shows, right to left: the hidden one, then the export state (rectangles in the
    // row's coordinates).
    struct Indicators {
        bool hidden = false;
        // None, keepImage or exclusionImage.
        const char* exportState = nullptr;
    };
    static Indicators indicatorsOf(const OutlineNode& node);
    // Where a row of that frame shows the node's icon (scene, variant and material rows have the large one).
    static QRect iconRect(const OutlineNode& node, const QRect& row);
    QRect hiddenIndicatorRect(const QRect& row) const;
    QRect exportIndicatorRect(const QRect& row, bool hidden) const;
    // Where a row of that frame, in that view, paints the node's title, and where a node row puts its variant
    // pop-up: at the right, left of the indicators, beside the title (empty for a row without variants).
    static QRect titleRect(const OutlineNode& node, const QRect& row, const QWidget* view);
    static QRect variantPopupRect(const OutlineNode& node, const QRect& row, const QWidget* view);
    // The variant pop-up's fixed items.
    static constexpr const char* variantOriginalTitle = "Original Material";
    static constexpr const char* variantEditTitle = "Edit Variants\u2026";

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    OutlineNode* nodeOf(const QModelIndex& index) const;
    // The room the hidden and export-state indicators take at the right of a plain row.
    static int indicatorsWidth(const OutlineNode& node);

    NodeViewController* controller_;
};

} // namespace lumatex
