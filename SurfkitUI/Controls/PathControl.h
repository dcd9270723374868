// Shows a file path on one line, cut in the middle when it does not fit, with the whole path as its tool tip; an
// empty control for no path. Main thread only.
#pragma once

#include <QWidget>
#include <filesystem>
#include <optional>

namespace surfkit::ui {

class PathControl : public QWidget {
    Q_OBJECT
public:
    explicit PathControl(QWidget* parent = nullptr);

    const std::optional<std::filesystem::path>& url() const { return url_; }
    void setURL(std::optional<std::filesystem::path> url);
    // The path as shown when there is room: the whole path; empty for none.
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::filesystem::path> url_;
};

} // namespace surfkit::ui
