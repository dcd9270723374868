// Internal to the scene file writers (namespace detail::usd): a USD layer as ".usda" text ("#usda 1.0"), with
// strings and asset paths quoted so that no name or path can break the text.
#pragma once

#include <string>

#include "Platform/Scene/Files/USD/USDLayer.h"

namespace platform::scene::detail::usd {

std::string usdaText(const Layer& layer);

} // namespace platform::scene::detail::usd
