// An image view of the map interface that announces a file dropped on it: after the drop it posts
// "ImageDroppedNotification" with itself (a const QWidget*) as object and the first dropped URL's file under "url",
// whatever kind of file it is; the observers decide. Main thread only.
#pragma once

#include <QLabel>

namespace lumatex {

class ImageView : public QLabel {
public:
    explicit ImageView(QWidget* parent = nullptr);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace lumatex
