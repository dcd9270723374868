// A look over windows as a person looks at them, each problem one line that names the widget:
// - every window lies inside the screen's free area;
// - every visible label's, button's, pop-up's and field's text fits the rectangle its style draws it in, by the
//   widget's own font metrics;
// - no control is cut by a pane that holds it (a scroll area may hide what it scrolls to, in a direction it has a
//   scroll bar for);
// - no two controls side by side (children of one widget) overlap;
// - a toolbar shows every item, none in its overflow menu (asked only of a window that has the whole screen: a
//   narrower one may put items there, as toolbars do);
// - every enabled tool button's icon stands out from what is drawn behind it: the window is drawn once with the icon
// and
//   once with a clear one in its place, and the pixels that differ are the icon's; their contrast ratio against the
//   background (the relative-luminance ratio of the accessibility guidelines) must reach 3:1 for the strongest tenth.
// Main thread only.
#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace lumatex::look {

// The widget as a person would point at it: its class, object name and text or tooltip, inside its ancestors up to
// the window.
inline QString describe(const QWidget* widget) {
    const auto one = [](const QWidget* w) {
        QString name = QString::fromLatin1(w->metaObject()->className());
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            name += QLatin1Char(' ') + w->objectName();
        return name;
    };
    QString text = one(widget);
    QString shown;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) shown = button->text();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) shown = label->text();
    if (const auto* box = qobject_cast<const QComboBox*>(widget)) shown = box->currentText();
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) shown = field->text();
    shown.remove(QLatin1Char('&'));
    if (shown.size() > 40) shown = shown.left(37) + QStringLiteral("...");
    if (!shown.isEmpty())
        text += QStringLiteral(" \"") + shown + QLatin1Char('"');
    else if (!widget->toolTip().isEmpty())
        text += QStringLiteral(" (") + widget->toolTip().section('\n', 0, 0) + ')';
    QStringList path;
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (!up->objectName().isEmpty() && !up->objectName().startsWith(QLatin1String("qt_"))) path.prepend(one(up));
        if (up->isWindow()) {
            if (up->objectName().isEmpty()) path.prepend(one(up));
            break;
        }
    }
    return path.isEmpty() ? text : text + QStringLiteral(" in ") + path.join(QStringLiteral(" > "));
}

inline bool shown(const QWidget* widget) {
    return widget->isVisible() && widget->width() > 0 && widget->height() > 0;
}

// The widgets of the window that a person reads or works: buttons, labels with text, sliders, fields, pop-ups.
inline bool isControl(const QWidget* widget) {
    if (qobject_cast<const QScrollBar*>(widget)) return false;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return !label->text().isEmpty();
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QLineEdit*>(widget);
}

// A line edit inside a pop-up or a spin box belongs to its owner.
inline bool ownedPart(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    return parent && qobject_cast<const QLineEdit*>(widget) &&
           (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent));
}

inline std::vector<QWidget*> shownWidgets(QWidget* window) {
    std::vector<QWidget*> widgets;
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (shown(widget) && widget->window() == window) widgets.push_back(widget);
    return widgets;
}

// --- Windows -----------------------------------------------------------------------------------------------------

inline QStringList windowsOutsideTheScreen(const QList<QWidget*>& windows) {
    QStringList problems;
    for (QWidget* window : windows) {
        QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen->availableGeometry();
        const QRect frame = window->frameGeometry();
        if (!area.contains(frame))
            problems << QStringLiteral("%1 lies outside the screen: %2,%3 %4 x %5 on a free area of %6 x %7")
                            .arg(describe(window))
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(area.width())
                            .arg(area.height());
    }
    return problems;
}

// --- Text --------------------------------------------------------------------------------------------------------

// The text as drawn: mnemonics taken out.
inline QString drawnText(QString text) {
    text.replace(QLatin1String("&&"), QString(QChar(0x1)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0x1), QLatin1Char('&'));
    return text;
}

struct TextNeed {
    QSize needed;
    QRect available;
};

// The size the button's text (with its icon beside it) needs and the rectangle its style draws them in.
inline std::optional<TextNeed> buttonNeed(QAbstractButton* button) {
    const QString text = drawnText(button->text());
    if (text.isEmpty()) return std::nullopt;
    const QFontMetrics metrics = button->fontMetrics();
    QSize needed(metrics.horizontalAdvance(text), metrics.height());
    QStyle* style = button->style();
    if (auto* tool = qobject_cast<QToolButton*>(button)) {
        QStyleOptionToolButton option;
        option.initFrom(tool);
        option.text = tool->text();
        option.icon = tool->icon();
        option.iconSize = tool->iconSize();
        option.toolButtonStyle = tool->toolButtonStyle();
        option.subControls = QStyle::SC_ToolButton;
        option.features = QStyleOptionToolButton::None;
        if (tool->popupMode() == QToolButton::MenuButtonPopup && tool->menu()) {
            option.subControls |= QStyle::SC_ToolButtonMenu;
            option.features |= QStyleOptionToolButton::MenuButtonPopup;
        }
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return std::nullopt;
        if (tool->toolButtonStyle() == Qt::ToolButtonFollowStyle &&
            style->styleHint(QStyle::SH_ToolButtonStyle, &option, tool) == Qt::ToolButtonIconOnly)
            return std::nullopt;
        const bool beside = tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !tool->icon().isNull();
        const bool under = tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon && !tool->icon().isNull();
        if (beside) needed.rwidth() += tool->iconSize().width() + 4;
        if (under) needed.rheight() += tool->iconSize().height();
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, tool);
        const QRect area = style->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, tool);
        return TextNeed{needed, area.adjusted(frame, frame, -frame, -frame)};
    }
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(button)) element = QStyle::SE_CheckBoxContents;
    if (qobject_cast<QRadioButton*>(button)) element = QStyle::SE_RadioButtonContents;
    if (!button->icon().isNull()) needed.rwidth() += button->iconSize().width() + 4;
    return TextNeed{needed, style->subElementRect(element, &option, button)};
}

inline std::optional<TextNeed> textNeed(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().isEmpty()) return std::nullopt;
        if (label->wordWrap()) return TextNeed{QSize(0, label->heightForWidth(label->width())), label->rect()};
        // A label's size hint is its text's extent with its frame, margin and indent.
        return TextNeed{label->sizeHint(), label->rect()};
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return buttonNeed(button);
    if (auto* box = qobject_cast<QComboBox*>(widget)) {
        const QString text = box->currentText();
        if (text.isEmpty() || box->isEditable()) return std::nullopt;
        // A file dialog's folder box shortens the path it shows in the middle to the room it has.
        if (box->objectName() == QLatin1String("lookInCombo") && qobject_cast<QFileDialog*>(box->window()))
            return std::nullopt;
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.currentText = text;
        option.editable = false;
        QSize needed(box->fontMetrics().horizontalAdvance(text), box->fontMetrics().height());
        if (!box->itemIcon(box->currentIndex()).isNull()) needed.rwidth() += box->iconSize().width() + 4;
        return TextNeed{needed,
                        box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)};
    }
    if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        if (field->text().isEmpty() || field->echoMode() != QLineEdit::Normal) return std::nullopt;
        QStyleOptionFrame option;
        option.initFrom(field);
        option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
        QRect area = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
        const QMargins margins = field->textMargins();
        // The field keeps two pixels free at each side of its text.
        area = area.marginsRemoved(margins).adjusted(2, 0, -2, 0);
        return TextNeed{QSize(field->fontMetrics().horizontalAdvance(field->text()), field->fontMetrics().height()),
                        area};
    }
    return std::nullopt;
}

inline QStringList textThatDoesNotFit(QWidget* window) {
    QStringList problems;
    for (QWidget* widget : shownWidgets(window)) {
        if (ownedPart(widget)) continue;
        const std::optional<TextNeed> need = textNeed(widget);
        if (!need) continue;
        // A pixel of slack for rounding between the style's arithmetic and the metrics'.
        const int wider = need->needed.width() - need->available.width() - 1;
        const int taller = need->needed.height() - need->available.height() - 1;
        if (wider > 0 || taller > 0)
            problems << QStringLiteral("%1: its text needs %2 x %3, it has %4 x %5")
                            .arg(describe(widget))
                            .arg(need->needed.width())
                            .arg(need->needed.height())
                            .arg(need->available.width())
                            .arg(need->available.height());
    }
    return problems;
}

// --- Layout ------------------------------------------------------------------------------------------------------

// Controls that one of their panes cuts: the part of the control outside an ancestor's rectangle, unless that
// ancestor is the viewport of a scroll area that scrolls that way.
inline QStringList cutControls(QWidget* window) {
    QStringList problems;
    for (QWidget* widget : shownWidgets(window)) {
        if (!isControl(widget) || ownedPart(widget)) continue;
        if (qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) || qobject_cast<QComboBox*>(widget->parentWidget()))
            continue;
        QRect rect(widget->mapTo(window, QPoint()), widget->size());
        for (QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
            const QRect holder(up->mapTo(window, QPoint()), up->size());
            QRect allowed = holder;
            const auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget());
            const bool viewport = area && area->viewport() == up;
            if (viewport) {
                // A scroll area hides what it scrolls to.
                if (area->verticalScrollBar()->isVisible()) allowed.setTop(-1 << 20), allowed.setBottom(1 << 20);
                if (area->horizontalScrollBar()->isVisible()) allowed.setLeft(-1 << 20), allowed.setRight(1 << 20);
            }
            const QRect kept = rect.intersected(allowed);
            if (viewport && kept == rect) {
                // Beyond the viewport only what it shows of the control is looked at.
                rect = rect.intersected(holder);
                if (rect.isEmpty()) break;
                continue;
            }
            if (kept != rect) {
                problems << QStringLiteral("%1 is cut by %2: %3 x %4 of %5 x %6 show")
                                .arg(describe(widget), describe(up))
                                .arg(kept.width())
                                .arg(kept.height())
                                .arg(rect.width())
                                .arg(rect.height());
                break;
            }
        }
    }
    return problems;
}

inline QStringList overlappingControls(QWidget* window) {
    QStringList problems;
    std::vector<QWidget*> parents{window};
    for (QWidget* widget : shownWidgets(window))
        parents.push_back(widget);
    for (QWidget* parent : parents) {
        std::vector<QWidget*> controls;
        for (QObject* child : parent->children())
            if (auto* widget = qobject_cast<QWidget*>(child);
                widget && !widget->isWindow() && shown(widget) && isControl(widget) && !ownedPart(widget))
                controls.push_back(widget);
        for (std::size_t i = 0; i < controls.size(); ++i)
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                const QRect both = controls[i]->geometry().intersected(controls[j]->geometry());
                if (!both.isEmpty())
                    problems << QStringLiteral("%1 and %2 overlap by %3 x %4")
                                    .arg(describe(controls[i]), describe(controls[j]))
                                    .arg(both.width())
                                    .arg(both.height());
            }
    }
    return problems;
}

inline QStringList overflowingToolbars(QWidget* window) {
    QStringList problems;
    for (QToolBar* toolbar : window->findChildren<QToolBar*>()) {
        if (!shown(toolbar)) continue;
        for (QToolButton* button : toolbar->findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
            if (button->isVisible()) problems << describe(toolbar) + QStringLiteral(" puts items in its overflow menu");
    }
    return problems;
}

// --- Icons -------------------------------------------------------------------------------------------------------

inline double luminance(QRgb colour) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
}

inline double contrastRatio(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline constexpr double minimumIconContrast = 3.0;

// The contrast of the icon drawn in the two pictures of the same place, with and without it: the strongest tenth
// of the pixels that differ. 1 when nothing differs (the icon is not seen at all).
inline double iconContrast(const QImage& with, const QImage& without) {
    std::vector<double> ratios;
    const QImage a = with.convertToFormat(QImage::Format_RGB32), b = without.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size()) return 1;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int difference = std::max({std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                                             std::abs(qBlue(p[x]) - qBlue(q[x]))});
            if (difference > 8) ratios.push_back(contrastRatio(p[x], q[x]));
        }
    }
    if (ratios.empty()) return 1;
    const auto tenth = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() * 9 / 10);
    std::nth_element(ratios.begin(), tenth, ratios.end());
    return *tenth;
}

// The window's pixels under the widget, as the window draws them.
inline QImage drawnUnder(QWidget* widget) {
    QWidget* window = widget->window();
    return window->grab(QRect(widget->mapTo(window, QPoint()), widget->size())).toImage();
}

inline QStringList faintIcons(QWidget* window) {
    QStringList problems;
    for (QWidget* widget : shownWidgets(window)) {
        // The tool buttons (a toolbar's, a pane's bar of them); Qt's own (the overflow arrow) are left to Qt.
        auto* button = qobject_cast<QToolButton*>(widget);
        if (!button || !button->isEnabled() || button->icon().isNull() ||
            button->toolButtonStyle() == Qt::ToolButtonTextOnly ||
            button->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QIcon icon = button->icon();
        const QImage with = drawnUnder(button);
        QPixmap clear(button->iconSize() * button->devicePixelRatio());
        clear.setDevicePixelRatio(button->devicePixelRatio());
        clear.fill(Qt::transparent);
        {
            // The clear icon takes the place of the icon, the button's size and layout unchanged.
            const QSignalBlocker quiet(button);
            button->setIcon(QIcon(clear));
        }
        const QImage without = drawnUnder(button);
        {
            const QSignalBlocker quiet(button);
            button->setIcon(icon);
        }
        const double ratio = iconContrast(with, without);
        if (ratio < minimumIconContrast)
            problems << QStringLiteral("%1: its icon stands out by %2:1 from its background, not %3:1")
                            .arg(describe(button))
                            .arg(ratio, 0, 'f', 2)
                            .arg(minimumIconContrast, 0, 'f', 1);
    }
    return problems;
}

// Every check on one window; the toolbars' overflow too when the window has the whole screen.
inline QStringList lookAt(QWidget* window, bool wholeScreen) {
    QStringList problems;
    problems << windowsOutsideTheScreen({window}) << textThatDoesNotFit(window) << cutControls(window)
             << overlappingControls(window) << faintIcons(window);
    if (wholeScreen) problems << overflowingToolbars(window);
    return problems;
}

} // namespace lumatex::look
