// A light source a node can carry. Plain data shared by the nodes that carry it: change it on the main thread under
// the transaction lock (TransactionLock), as every other change of the scene graph.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Scene/Value.h"

namespace platform::scene {

enum class LightType { ambient, omni, directional, spot, probe, area };

struct Light {
    std::optional<std::string> name;
    LightType type = LightType::omni;
    Color color = Color::white();
    double intensity = 1000.0; // lumens; 1000 is the neutral strength
    double temperature = 6500.0;
    bool castsShadow = false;
    double shadowRadius = 3.0;
    Color shadowColor = Color::grey(0.0, 0.5);
    double attenuationStartDistance = 0.0;
    double attenuationEndDistance = 0.0;
    double spotInnerAngle = 0.0;  // degrees
    double spotOuterAngle = 45.0; // degrees
    int categoryBitMask = -1;

    std::shared_ptr<Light> copy() const { return std::make_shared<Light>(*this); }
    friend bool operator==(const Light&, const Light&) = default;
};
using LightPtr = std::shared_ptr<Light>;

} // namespace platform::scene
