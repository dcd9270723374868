#include "SurfkitCore/PBRLibrary/DielectricGroup.h"

namespace surfkit {

namespace {
constexpr const char* menuTitle = "Dielectric";
} // namespace

const std::vector<DielectricGroup>& DielectricGroup::defaultGroup() {
    // max 0 marks a single value. Two names keep the trailing blank they have always had.
    static const std::vector<DielectricGroup> groups{
        {"Ground, Sand, Rock",
         {{"Carbon (Coal, Forged Iron)", {0.04f, 0}},
          {"Black soil, wet", {0.08f, 0}},
          {"Black soil, dry", {0.15f, 0}},
          {"Bare soil", {0.17f, 0}},
          {"Grey soil, wet", {0.10f, 0.12f}},
          {"Grey soil, dry", {0.25f, 0.30f}},
          {"Dry silt loam soil", {0.23f, 0.28f}},
          {"Dry clay soil", {0.15f, 0.35f}},
          {"Dry sandy soil", {0.25f, 0.45f}},
          {"Dry salt cover", {0.50f, 0}},
          {"Wet sand", {0.23f, 0}},
          {"Dry sand", {0.40f, 0}},
          {"Yellow clay", {0.16f, 0}},
          {"Rock", {0.30f, 0.40f}}}},
        {"Snow, Ice, Water",
         {{"Melting snow (clean)", {0.60f, 0.62f}},
          {"Ice", {0.50f, 0.70f}},
          {"Ice, sea", {0.30f, 0.45f}},
          {"Ice, glacier", {0.20f, 0.40f}},
          {"Fresh snow", {0.70f, 0.90f}},
          {"Water, sun near zenith", {0.05f, 0}},
          {"Water, sun near horizon", {0.50f, 0.80f}}}},
        {"Asphalt",
         {{"New asphalt ", {0.04f, 0.05f}},
          {"Aged asphalt", {0.10f, 0.18f}},
          {"Wet asphalt", {0.06f, 0.08f}},
          {"Gravel", {0.13f, 0}}}},
        {"Roofs",
         {{"Tar & gravel", {0.33f, 0}},
          {"Corrugated roof", {0.10f, 0.15f}},
          {"Red/Brown roof tiles", {0.10f, 0.35f}},
          {"White asphalt shingle", {0.20f, 0}}}},
        {"Concrete",
         {{"Aged concrete ", {0.20f, 0.30f}},
          {"New concrete (traditional)", {0.40f, 0.55f}},
          {"Polished concrete", {0.55f, 0}},
          {"New concrete with white portland cement", {0.70f, 0.80f}}}},
        {"Wood",
         {{"Batten (fresh wood)", {0.35f, 0.42f}},
          {"Batten (old, weathered)", {0.12f, 0.16f}},
          {"Varnished wood", {0.13f, 0}}}},
        {"Tiles, Bricks, Finishings",
         {{"Terracotta tile", {0.28f, 0}},
          {"Brick", {0.20f, 0.40f}},
          {"Sandstone", {0.18f, 0}},
          {"Plaster", {0.40f, 0.45f}},
          {"Magnesium oxide", {0.96f, 0}},
          {"White gypsum", {0.85f, 0}},
          {"Alabaster", {0.92f, 0}},
          {"Granite gray", {0.35f, 0.40f}}}},
        {"Paint",
         {{"Black acrylic paint", {0.05f, 0}}, {"White acrylic paint", {0.80f, 0}}, {"Colored paint", {0.15f, 0.35f}}}},
        {"Misc",
         {{"Forged Iron", {0.04f, 0}},
          {"Natural silk fabric", {0.35f, 0.55f}},
          {"Skin", {0.25f, 0.35f}},
          {"White paper sheet", {0.60f, 0.70f}}}},
    };
    return groups;
}

DielectricGroup::Menu DielectricGroup::menu(const void* target, Action action) {
    Menu menu{menuTitle, {}};
    for (const auto& group : defaultGroup()) {
        MenuItem header;
        header.title = group.groupName;
        menu.items.push_back(std::move(header));
        for (const auto& value : group.values) {
            MenuItem item;
            item.title = value.name;
            item.attributedTitle = {{value.name + "\t", false}, {value.valueRange.valueString(), true}};
            item.paragraphStyle = ParagraphStyle{};
            item.target = target;
            item.action = action;
            item.indentationLevel = 1;
            item.representedObject = value.valueRange;
            menu.items.push_back(std::move(item));
        }
    }
    return menu;
}

} // namespace surfkit
