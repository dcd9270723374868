// A message to the user with buttons, over QMessageBox: the message, an informative text, a style and the buttons in
// order. Responses number the buttons from firstButtonReturn (1000, 1001 ...). Texts are always shown as plain text,
// so a file name or an error text never becomes markup. Run modally, or as a sheet on a window (window-modal, with a
// completion). Main thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QMessageBox;
class QWidget;

namespace surfkit::ui {

class Alert {
public:
    enum class Style { warning, informational, critical };
    static constexpr int firstButtonReturn = 1000;
    // The object name of every alert's box, so tests and the command router can recognise it.
    static constexpr const char* objectName = "surfkit.alert";

    QString messageText;
    QString informativeText;
    Style style = Style::warning;
    // In order; an alert without buttons gets one "OK".
    QStringList buttons;

    // Shows the alert and waits for a button; answers its response.
    int runModal(QWidget* parent = nullptr) const;
    // Shows the alert on the window without waiting; the completion gets the response once a button is pressed.
    void beginSheet(QWidget* window, std::function<void(int response)> completion) const;

private:
    QMessageBox* makeBox(QWidget* parent) const;
};

} // namespace surfkit::ui
