/*
 * Keeps the selector, tag and identifier as dynamic properties of the QAction, and the title and
 * displayed shortcut together in its text, parted by a tab. The title and shortcut functions split
 * that text at the first tab and each setter replaces only its own half, so the two can be set in
 * either order. The getters accept a null item; the setters need a real one.
 */
#include "SurfkitUI/Controls/MenuItem.h"

#include <QAction>

namespace surfkit::ui::menuItem {

namespace {
constexpr const char* selectorProperty = "surfkit.selector";
constexpr const char* tagProperty = "surfkit.tag";
constexpr const char* identifierProperty = "surfkit.identifier";
} // namespace

QString selector(const QAction* item) {
    return item ? item->property(selectorProperty).toString() : QString();
}

void setSelector(QAction* item, const QString& selector) {
    item->setProperty(selectorProperty, selector);
}

int tag(const QAction* item) {
    // A property that was never set gives an invalid variant, which toInt() turns into 0.
    return item ? item->property(tagProperty).toInt() : 0;
}

void setTag(QAction* item, int tag) {
    item->setProperty(tagProperty, tag);
}

QString identifier(const QAction* item) {
    return item ? item->property(identifierProperty).toString() : QString();
}

void setIdentifier(QAction* item, const QString& identifier) {
    item->setProperty(identifierProperty, identifier);
}

QString title(const QAction* item) {
    if (!item) return {};
    QString text = item->text();
    // A tab starts the shown key equivalent of an item that holds none of its own (see the command router).
    if (int tab = text.indexOf(QLatin1Char('\t')); tab >= 0) text.truncate(tab);
    // Undoes the escaping of setTitle(): "Cut && Paste" reads as "Cut & Paste".
    return text.replace(QLatin1String("&&"), QLatin1String("&"));
}

void setTitle(QAction* item, const QString& title) {
    QString text = item->text();
    const int tab = text.indexOf(QLatin1Char('\t'));
    // Works on a copy, since replace() changes the string in place. Doubling the character makes
    // Qt show it instead of underlining the next letter.
    QString escaped = QString(title).replace(QLatin1Char('&'), QLatin1String("&&"));
    item->setText(tab >= 0 ? escaped + text.mid(tab) : escaped);
}

void setDisplayedShortcut(QAction* item, const QKeySequence& sequence) {
    QString text = item->text();
    if (int tab = text.indexOf(QLatin1Char('\t')); tab >= 0) text.truncate(tab);
    // displayedShortcut() parses this text again, so both must use the same NativeText format.
    if (!sequence.isEmpty()) text += QLatin1Char('\t') + sequence.toString(QKeySequence::NativeText);
    item->setText(text);
}

QKeySequence displayedShortcut(const QAction* item) {
    if (!item) return {};
    const QString text = item->text();
    const int tab = text.indexOf(QLatin1Char('\t'));
    return tab < 0 ? QKeySequence() : QKeySequence(text.mid(tab + 1), QKeySequence::NativeText);
}

} // namespace surfkit::ui::menuItem
