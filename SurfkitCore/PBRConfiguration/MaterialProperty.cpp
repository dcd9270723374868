/*
 * Builds the rows of the material inspector and turns configuration keys into scene-graph paths. A
 * row keeps its key as text whichever constructor made it, so rows for whole properties and rows
 * for sub-paths compare and behave alike. The table of rows per lighting model is built on the
 * first request and shared, unchanged, by later callers.
 */
#include "SurfkitCore/PBRConfiguration/MaterialProperty.h"

#include <algorithm>

namespace surfkit {

MaterialProperty::MaterialProperty(std::string label, MaterialKeys key, std::vector<MaterialPropertyType> properties)
    : label(std::move(label)), key(rawValue(key)), properties(std::move(properties)) {}

// Takes the key as free text, which allows paths that are no enumeration case, such as
// "diffuse.contents".
MaterialProperty::MaterialProperty(std::string label, std::string key, std::vector<MaterialPropertyType> properties)
    : label(std::move(label)), key(std::move(key)), properties(std::move(properties)) {}

// Tells whether color is among the accepted kinds, not whether it is the only one: roughness
// answers true although it also takes numbers and images.
bool MaterialProperty::isColorProperty() const {
    return std::find(properties.begin(), properties.end(), MaterialPropertyType::color) != properties.end();
}

// The whole text must be a key to be translated: "occlusion" becomes "ambientOcclusion", while
// "occlusion.contents" comes back unchanged. Pass propertyPath the bare key for that reason.
std::string MaterialProperty::propertyKey(const std::string& key) {
    auto known = fromRawValue<MaterialKeys>(key);
    if (!known) return key;
    return materialKeys::materialPropertyKey(*known);
}

std::string MaterialProperty::propertyPath(const std::string& key, MaterialPropertyField field) {
    return propertyKey(key) + "." + rawValue(field);
}

const MaterialProperty::LightingModeTable& MaterialProperty::lightingModes() {
    // A function-local static is initialized once, even with concurrent first calls, and the
    // returned reference stays valid until program exit.
    static const LightingModeTable table = [] {
        using K = MaterialKeys;
        using T = MaterialPropertyType;
        const std::vector<T> colorImage{T::color, T::image};
        const MaterialProperty diffuse("Diffuse", K::diffuse, colorImage);
        const MaterialProperty normal("Normal", K::normal, colorImage);
        const MaterialProperty specular("Specular", K::specular, colorImage);
        const MaterialProperty reflective("Reflective", K::reflective, colorImage);
        const MaterialProperty transparent("Transparent", K::transparent, colorImage);
        const MaterialProperty occlusion("Occlusion", K::occlusion, colorImage);
        const MaterialProperty illumination("Illumination", K::illumination, colorImage);
        const MaterialProperty emission("Emission", K::emission, colorImage);
        const MaterialProperty multiply("Multiply", K::multiply, colorImage);
        const MaterialProperty ambient("Ambient", K::ambient, colorImage);
        const MaterialProperty displacement("Displacement", K::displacement, colorImage);
        // The one row without color: metalness is picked as metallic or dielectric, or given as a
        // number or an image.
        const MaterialProperty metalness("Metalness", K::metalness,
                                         {T::metallic, T::dielectric, T::floatValue, T::image});
        const MaterialProperty roughness("Roughness", K::roughness, {T::floatValue, T::color, T::image});
        const MaterialProperty coat("Coat", K::clearCoat, {T::floatValue, T::color, T::image});
        const MaterialProperty coatNormal("Coat Normal", K::clearCoatNormal, colorImage);
        const MaterialProperty coatRoughness("Coat Roughn.", K::clearCoatRoughness,
                                             {T::floatValue, T::color, T::image});

        // The row lists grow from here: Lambert adds the normal row to these nine, and Blinn adds
        // specular to Lambert's ten. A row meant for all models has to be added to each list,
        // since none is derived from another.
        std::vector<MaterialProperty> constant{diffuse,  reflective, transparent, occlusion,   illumination,
                                               emission, multiply,   ambient,     displacement};
        std::vector<MaterialProperty> lambert{diffuse,      normal,   reflective, transparent, occlusion,
                                              illumination, emission, multiply,   ambient,     displacement};
        std::vector<MaterialProperty> blinn{diffuse,      specular, normal,   reflective, transparent, occlusion,
                                            illumination, emission, multiply, ambient,    displacement};
        // Compared with Blinn, this drops specular, reflective and ambient and adds metalness,
        // roughness and the three coat rows, which makes thirteen.
        std::vector<MaterialProperty> physical{diffuse,    metalness,     roughness,   normal,   transparent,
                                               occlusion,  illumination,  emission,    multiply, coat,
                                               coatNormal, coatRoughness, displacement};
        using M = MaterialLightingMode;
        // Phong gets a copy of Blinn's rows. The vector of pairs keeps the menu order, which a map
        // sorted by key would tie to the enumeration instead.
        return LightingModeTable{
            {M::constant, constant}, {M::lambert, lambert}, {M::blinn, blinn}, {M::phong, blinn}, {M::pbr, physical}};
    }();
    return table;
}

} // namespace surfkit
