// The user's watermark preferences in the standard user defaults: whether new documents carry a watermark, whether
// its text is the material's name, and its text. A document copies them once, when it is made; the workspace follows
// later changes of "showWatermark" (UserDefaults::observe). Only the preferences window writes them.
#pragma once

#include <optional>
#include <string>

#include "SurfkitCore/PBRConfiguration/Watermark.h"

namespace platform::foundation {
class UserDefaults;
}

namespace lumatex::watermarkDefaults {

// Off when the key is absent.
bool showWatermark(const platform::foundation::UserDefaults& defaults);
void setShowWatermark(platform::foundation::UserDefaults& defaults, bool value);
bool useMaterialNameWatermark(const platform::foundation::UserDefaults& defaults);
void setUseMaterialNameWatermark(platform::foundation::UserDefaults& defaults, bool value);
// None when the key is absent; setting none removes the key.
std::optional<std::string> watermarkString(const platform::foundation::UserDefaults& defaults);
void setWatermarkString(platform::foundation::UserDefaults& defaults, const std::optional<std::string>& value);

// None while "showWatermark" is off; else a watermark that shows, with the material-name flag and the text (none
// when "watermarkString" is absent), whatever the other two keys hold otherwise.
std::optional<surfkit::Watermark> watermark(const platform::foundation::UserDefaults& defaults);

} // namespace lumatex::watermarkDefaults
