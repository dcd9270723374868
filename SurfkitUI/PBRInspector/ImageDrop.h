// What every drop target of the interface shares: the notifications of a dropped image file and of a double click on
// an image well, the user-info key of the dropped file, and the test that announces a dropped file when it is an
// image. A file is an image when its content says so (a MIME type under "image/" or derived from one); when its
// content cannot be read or tells nothing, its name's extension decides; a file that does not exist is none.
#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>

namespace surfkit::ui {

// Object: the receiving view (as a const QWidget*); user info: imageDroppedURLKey = the file (std::filesystem::path).
inline constexpr const char* imageDroppedNotification = "ImageDroppedNotification";
// Object: the image well (as a const QWidget*); no user info.
inline constexpr const char* imageDoubleClickNotification = "ImageDoubleClickNotification";
inline constexpr const char* imageDroppedURLKey = "url";

// The keys of the import alert's texts in the package's string table.
inline constexpr const char* cannotImportTitleKey = "CannotImportTitle";
inline constexpr const char* cannotImportMessageKey = "CannotImportMessage";
inline constexpr const char* okTitleKey = "OKTitle";

// Whether the file is an image, as described above.
bool isImageFile(const std::filesystem::path& file);

// Posts imageDroppedNotification for the file with the view as object, when the file is an image; answers whether it
// was posted.
bool postImageDropped(const QWidget* view, const std::filesystem::path& file);

// The alert for dropped files that are not images, as a sheet on the view's window.
void showCannotImportAlert(QWidget* view);

} // namespace surfkit::ui
