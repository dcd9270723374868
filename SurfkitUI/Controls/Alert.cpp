#include "SurfkitUI/Controls/Alert.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace surfkit::ui {

namespace {

QMessageBox::Icon iconOf(Alert::Style style) {
    switch (style) {
    case Alert::Style::warning:
        return QMessageBox::Warning;
    case Alert::Style::informational:
        return QMessageBox::Information;
    case Alert::Style::critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// The response of the pressed button: its place among the buttons, counted from firstButtonReturn; the escape
// button (the last one) when the box was closed without a button.
int responseOf(const QMessageBox& box) {
    const auto buttons = box.property("surfkit.buttons").value<QList<QObject*>>();
    const int index = static_cast<int>(buttons.indexOf(box.clickedButton()));
    return Alert::firstButtonReturn + (index >= 0 ? index : static_cast<int>(buttons.size()) - 1);
}

} // namespace

QMessageBox* Alert::makeBox(QWidget* parent) const {
    auto* box = new QMessageBox(parent);
    box->setObjectName(objectName);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(iconOf(style));
    box->setText(messageText);
    box->setInformativeText(informativeText);
    // The informative text is a label of the box's own; it must not read markup either.
    for (auto* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    const QStringList titles = buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons;
    QList<QObject*> made;
    for (int i = 0; i < titles.size(); ++i) {
        const QString& title = titles[i];
        const bool cancels = title == QLatin1String("Cancel");
        QPushButton* button =
            box->addButton(title, i == 0 ? QMessageBox::AcceptRole
                                         : (cancels ? QMessageBox::RejectRole : QMessageBox::DestructiveRole));
        made.append(button);
        if (i == 0) box->setDefaultButton(button);
    }
    // Escape presses "Cancel" when there is one, else the only button.
    for (QObject* button : made)
        if (static_cast<QAbstractButton*>(button)->text() == QLatin1String("Cancel"))
            box->setEscapeButton(static_cast<QAbstractButton*>(button));
    if (made.size() == 1) box->setEscapeButton(static_cast<QAbstractButton*>(made.front()));
    box->setProperty("surfkit.buttons", QVariant::fromValue(made));
    return box;
}

int Alert::runModal(QWidget* parent) const {
    QMessageBox* box = makeBox(parent);
    box->exec();
    const int response = responseOf(*box);
    delete box;
    return response;
}

void Alert::beginSheet(QWidget* window, std::function<void(int)> completion) const {
    QMessageBox* box = makeBox(window);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, completion = std::move(completion)](int) {
        if (completion) completion(responseOf(*box));
    });
    box->open();
}

} // namespace surfkit::ui
