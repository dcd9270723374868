/*
 * Checks a material's state through its two faces: typed accessors such as blendMode(), and
 * setValue()/value(), which take a string key or a dotted path like "diffuse.wrapS". Most tests
 * write through one face and read through the other, so the key lookup, the Value conversion and
 * the stored field must agree. A write that is refused raises no error, so refusal is tested by
 * reading the old value back. The later tests walk the field and slot tables themselves, so a row
 * added there is exercised without a new test.
 */
#include "Platform/Scene/Material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <string_view>

using namespace platform::scene;

TEST(Material, FreshMaterialShowsTheDefaultContents) {
    const MaterialPtr m = Material::make();
    const Value white = Color::white(), black = Color::black();
    // Value comparison is strict about kind and bits, so expectations are spelled in the stored
    // kind. Roughness is 0.1f widened to double, which differs from the literal 0.1, and metalness
    // is 0.0 because an integer 0 would not compare equal. The braces of the last four rows make
    // an empty Value: those slots start with no contents at all, not with white or black.
    struct Case {
        const char* key;
        Value contents;
    } cases[] = {
        {"diffuse", white},
        {"normal", white},
        {"selfIllumination", black},
        {"displacement", black},
        {"emission", black},
        {"roughness", static_cast<double>(0.1f)},
        {"metalness", 0.0},
        {"ambientOcclusion", white},
        {"transparent", white},
        {"clearCoat", black},
        {"clearCoatNormal", white},
        {"clearCoatRoughness", black},
        {"ambient", {}},
        {"specular", {}},
        {"reflective", {}},
        {"multiply", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m->value(c.key), c.contents) << c.key;
    EXPECT_FALSE(m->name());
    EXPECT_EQ(m->lightingModelName(), LightingModel::blinn);
    EXPECT_EQ(m->diffuse()->intensity(), 1.0);
    EXPECT_TRUE(m->diffuse()->contentsTransform().isIdentity());
    EXPECT_EQ(m->colorBufferWriteMask(), ColorMask::all);
    // Maps are filtered trilinearly unless told otherwise.
    EXPECT_EQ(m->value("diffuse.minificationFilter"), Value(static_cast<int>(FilterMode::linear)));
    EXPECT_EQ(m->value("diffuse.magnificationFilter"), Value(static_cast<int>(FilterMode::linear)));
    EXPECT_EQ(m->value("normal.mipFilter"), Value(static_cast<int>(FilterMode::linear)));
}

TEST(Material, EveryFieldOfEverySlotIsReachableByKeyPath) {
    const MaterialPtr m = Material::make();
    const Transform shifted = Transform::translation(0.5, 0.25, 0);
    // One material serves the whole loop and is not reset between slots. The contents carry the
    // slot's name, so a path that landed in the wrong slot would leave a foreign file name behind
    // for the checks after the loop. The other fields get equal values in every slot and prove
    // only that they are reachable.
    for (const Material::Slot slot : Material::allSlots()) {
        const std::string name(Material::slotName(slot));
        SCOPED_TRACE(name);
        m->setValue(std::string("/maps/") + name + ".png", name + ".contents");
        m->setValue(0.5, name + ".intensity");
        m->setValue(shifted, name + ".contentsTransform");
        // Enum fields travel through Value as plain integers, hence the casts; the typed accessors
        // below turn them back into enumerators.
        m->setValue(static_cast<int>(WrapMode::repeat), name + ".wrapS");
        m->setValue(static_cast<int>(WrapMode::mirror), name + ".wrapT");
        m->setValue(static_cast<int>(FilterMode::nearest), name + ".minificationFilter");
        m->setValue(static_cast<int>(FilterMode::none), name + ".magnificationFilter");
        m->setValue(static_cast<int>(FilterMode::nearest), name + ".mipFilter");
        m->setValue(2, name + ".mappingChannel");
        m->setValue(ColorMask::red | ColorMask::alpha, name + ".textureComponents");
        m->setValue(16.0, name + ".maxAnisotropy");

        const MaterialProperty& p = *m->property(slot);
        EXPECT_EQ(p.contents(), Value("/maps/" + name + ".png"));
        EXPECT_EQ(p.intensity(), 0.5);
        EXPECT_EQ(p.contentsTransform(), shifted);
        EXPECT_EQ(p.wrapS(), WrapMode::repeat);
        EXPECT_EQ(p.wrapT(), WrapMode::mirror);
        EXPECT_EQ(p.minificationFilter(), FilterMode::nearest);
        EXPECT_EQ(p.magnificationFilter(), FilterMode::none);
        EXPECT_EQ(p.mipFilter(), FilterMode::nearest);
        EXPECT_EQ(p.mappingChannel(), 2);
        EXPECT_EQ(p.textureComponents(), ColorMask::red | ColorMask::alpha);
        EXPECT_EQ(p.maxAnisotropy(), 16.0);

        // Reading gives back what was set; a slot name alone is its contents.
        EXPECT_EQ(m->value(name), p.contents());
        // Reading by key yields the integer, not the enumerator: WrapMode::repeat written above
        // comes back as 2.
        EXPECT_EQ(m->value(name + ".wrapS"), Value(2));
        EXPECT_EQ(m->value(name + ".contentsTransform"), Value(shifted));
        EXPECT_EQ(m->value(name + ".intensity"), Value(0.5));
    }
    // The other slots kept their own values: each path reached only its slot.
    EXPECT_EQ(m->diffuse()->contents(), Value("/maps/diffuse.png"));
    EXPECT_EQ(m->clearCoatRoughness()->contents(), Value("/maps/clearCoatRoughness.png"));
}

TEST(Material, ContentsTakeEveryKindOfValue) {
    const MaterialPtr m = Material::make();
    const auto bitmap = platform::imaging::Bitmap::make(1, 1, 4, platform::imaging::ComponentType::UInt8,
                                                        platform::imaging::ColorModel::sRGB, {1, 2, 3, 4});
    // One entry per kind: colour, number, bitmap, path string, URL, encoded bytes and the empty
    // value. Each write replaces the one before, so a refused kind would show up as the previous
    // entry. The empty value comes last and has to clear the URL-or-bytes style contents set
    // earlier rather than be ignored.
    const Value kinds[] = {
        Color::sRGB(1, 0, 0),       0.25,   Value(bitmap), "a/path.png", URL("file:///pkg/Image.png?Image"),
        Bytes{0x89, 'P', 'N', 'G'}, Value()};
    for (const Value& v : kinds) {
        m->setValue(v, "emission.contents");
        EXPECT_EQ(m->emission()->contents(), v);
    }
    // Bitmaps compare by identity.
    m->diffuse()->setContents(bitmap);
    // This compares pointers: the property hands back the very bitmap it was given, not an equal
    // one.
    EXPECT_EQ(m->diffuse()->contents().bitmap(), bitmap);
}

// Writes the settings by key, reads them through accessors, then reads several back by key. The
// values are chosen to differ from the defaults where the tests above and below show one, such as
// blend mode alpha and transparency 1.0, so an ignored write fails.
TEST(Material, WholeMaterialSettingsByKey) {
    const MaterialPtr m = Material::make();
    // The lighting model is keyed by its name as text, unlike the other enums here, which use
    // integers.
    m->setValue("physicallyBased", "lightingModelName");
    m->setValue(static_cast<int>(TransparencyMode::dualLayer), "transparencyMode");
    m->setValue(0.5, "transparency");
    m->setValue(3.0, "shininess");
    m->setValue(2.0, "fresnelExponent");
    m->setValue(true, "isDoubleSided");
    m->setValue(false, "litPerPixel");
    m->setValue(static_cast<int>(FillMode::lines), "fillMode");
    m->setValue(static_cast<int>(CullMode::front), "cullMode");
    m->setValue(static_cast<int>(BlendMode::replace), "blendMode");
    m->setValue(false, "locksAmbientWithDiffuse");
    m->setValue(false, "writesToDepthBuffer");
    // A flag also accepts an integer: 0 is read as false.
    m->setValue(0, "readsFromDepthBuffer");
    m->setValue(ColorMask::red | ColorMask::blue, "colorBufferWriteMask");
    m->setValue("Wood", "name");

    EXPECT_EQ(m->lightingModelName(), LightingModel::physicallyBased);
    EXPECT_EQ(m->transparencyMode(), TransparencyMode::dualLayer);
    EXPECT_EQ(m->transparency(), 0.5);
    EXPECT_EQ(m->shininess(), 3.0);
    EXPECT_EQ(m->fresnelExponent(), 2.0);
    EXPECT_TRUE(m->isDoubleSided());
    EXPECT_FALSE(m->isLitPerPixel());
    EXPECT_EQ(m->fillMode(), FillMode::lines);
    EXPECT_EQ(m->cullMode(), CullMode::front);
    EXPECT_EQ(m->blendMode(), BlendMode::replace);
    EXPECT_FALSE(m->locksAmbientWithDiffuse());
    EXPECT_FALSE(m->writesToDepthBuffer());
    EXPECT_FALSE(m->readsFromDepthBuffer());
    // The mask is a plain integer of combined bits, so red with blue makes 10 both here and when
    // read by key.
    EXPECT_EQ(m->colorBufferWriteMask(), 10);
    EXPECT_EQ(m->name(), std::optional<std::string>("Wood"));

    EXPECT_EQ(m->value("lightingModelName"), Value("physicallyBased"));
    EXPECT_EQ(m->value("transparencyMode"), Value(3));
    EXPECT_EQ(m->value("isDoubleSided"), Value(true));
    // "doubleSided" is a second key for the same field, so it reads what was written under
    // "isDoubleSided".
    EXPECT_EQ(m->value("doubleSided"), Value(true));
    EXPECT_EQ(m->value("blendMode"), Value(5));
    EXPECT_EQ(m->value("colorBufferWriteMask"), Value(10));
    EXPECT_EQ(m->value("name"), Value("Wood"));
}

// Each write is refused for its kind or its range, and the expectations are therefore the
// defaults. Text is not parsed, so "12" is no number and "1 0 0 0" no transform; 7, -1, 16 and
// wrap mode 0 lie outside their enums or mask; "PBR" is no lighting model name. Callers get no
// signal and must read back if they need to know.
TEST(Material, ValuesOfTheWrongKindOrOutOfRangeAreIgnored) {
    const MaterialPtr m = Material::make();
    m->setValue("12", "transparency");
    m->setValue(7, "blendMode");
    m->setValue(-1, "transparencyMode");
    m->setValue(16, "colorBufferWriteMask");
    m->setValue("PBR", "lightingModelName");
    m->setValue(Color::white(), "diffuse.intensity");
    m->setValue(0, "diffuse.wrapS");
    m->setValue("1 0 0 0", "diffuse.contentsTransform");
    EXPECT_EQ(m->transparency(), 1.0);
    EXPECT_EQ(m->blendMode(), BlendMode::alpha);
    EXPECT_EQ(m->transparencyMode(), TransparencyMode::aOne);
    EXPECT_EQ(m->colorBufferWriteMask(), ColorMask::all);
    EXPECT_EQ(m->lightingModelName(), LightingModel::blinn);
    EXPECT_EQ(m->diffuse()->intensity(), 1.0);
    EXPECT_EQ(m->diffuse()->wrapS(), WrapMode::clamp);
    EXPECT_TRUE(m->diffuse()->contentsTransform().isIdentity());
}

TEST(Material, UnknownKeysAndPathsThatNameNoProperty) {
    const MaterialPtr m = Material::make();
    // One-component keys that name nothing are kept and read back; none removes them.
    m->setValue("#FF0000", "customTag");
    EXPECT_EQ(m->value("customTag"), Value("#FF0000"));
    // Writing an empty Value is how a custom key is deleted; afterwards it reads the same as a key
    // that was not set.
    m->setValue(Value(), "customTag");
    EXPECT_TRUE(m->value("customTag").isNone());

    // A path whose first component is no property reaches nothing.
    for (const char* path : {"occlusion.intensity", "illumination.intensity", "ambientOcclusion.contents.type",
                             "transparency.contents", "lighting.contents"}) {
        // Unlike a one-component key, an unresolved dotted path is not kept as a custom value. Two
        // of these paths do start with a known name: "ambientOcclusion.contents.type" goes one
        // component too deep, and "transparency" is a number without fields of its own.
        m->setValue(0.25, path);
        EXPECT_TRUE(m->value(path).isNone()) << path;
    }
    // The 0.25 must not have leaked into a slot or setting with a similar name, for example from
    // "occlusion" to "ambientOcclusion".
    EXPECT_EQ(m->ambientOcclusion()->intensity(), 1.0);
    EXPECT_EQ(m->selfIllumination()->intensity(), 1.0);
    EXPECT_EQ(m->transparency(), 1.0);
    EXPECT_TRUE(m->value("occlusion").isNone());
}

// Covers the kinds of state a copy must carry: the name, slot fields, a whole-material setting and
// a custom key. The slot properties have to be new objects; if they were shared, the write to the
// copy's diffuse near the end would change the original too.
TEST(Material, CopyIsIndependentAndKeepsEverything) {
    const MaterialPtr m = Material::make();
    m->setName("Brick");
    m->setValue("brick.png", "diffuse.contents");
    m->setValue(2, "normal.wrapT");
    m->setBlendMode(BlendMode::screen);
    m->setValue(1.5, "custom");
    const MaterialPtr c = m->copy();
    EXPECT_NE(c, m);
    EXPECT_NE(c->diffuse(), m->diffuse());
    EXPECT_EQ(c->name(), m->name());
    EXPECT_EQ(c->value("diffuse.contents"), Value("brick.png"));
    EXPECT_EQ(c->normal()->wrapT(), WrapMode::repeat);
    EXPECT_EQ(c->blendMode(), BlendMode::screen);
    EXPECT_EQ(c->value("custom"), Value(1.5));
    c->diffuse()->setContents("other.png");
    EXPECT_EQ(m->value("diffuse.contents"), Value("brick.png"));
}

TEST(Material, LightingModelNamesRoundTrip) {
    for (const LightingModel model :
         {LightingModel::phong, LightingModel::blinn, LightingModel::lambert, LightingModel::constant,
          LightingModel::physicallyBased, LightingModel::shadowOnly}) {
        // The lookup returns an optional, so a name it does not recognise compares unequal here
        // instead of crashing.
        EXPECT_EQ(lightingModelFromName(lightingModelName(model)), model);
    }
    // Only the exact key spelling counts: "physicallyBased" is accepted above, the spaced form is
    // not.
    EXPECT_FALSE(lightingModelFromName("Physically Based"));
}

TEST(Value, NumbersOfEveryWidthAndKind) {
    // Integers of different widths end up as one kind, so a size_t 4 equals an int 4.
    EXPECT_EQ(Value(std::size_t{4}), Value(4));
    EXPECT_EQ(Value(4LL).integer(), 4);
    // The fraction is cut off, not rounded: 2.75 gives 2.
    EXPECT_EQ(Value(2.75).integer(), 2);
    EXPECT_EQ(Value(true).number(), 1.0);
    EXPECT_EQ(Value(0.1f).number(), static_cast<double>(0.1f));
    EXPECT_FALSE(Value("3").number());
    // NaN has no integer value, and casting it would be undefined behaviour in C++, so the result
    // is empty.
    EXPECT_FALSE(Value(std::nan("")).integer());
    EXPECT_TRUE(Value(platform::imaging::BitmapPtr()).isNone()) << "a null bitmap is no contents";
    EXPECT_NE(Value(1), Value(1.0)) << "an integer and a double are different kinds";
}

namespace {

// A value of the field's kind that differs from what the field holds now.
template <typename Owner> Value otherValue(const Field<Owner>& field, const Owner& owner) {
    // The caller must pass a field whose getter is set and whose current value matches its kind,
    // because the optionals below are dereferenced unchecked.
    const Value now = field.get(owner);
    switch (field.kind) {
    case FieldKind::contents:
        return "other.png";
    case FieldKind::number:
        // 0.375 is exact in binary, so 1.0 becomes exactly 1.375 and survives an equality check.
        return *now.number() + 0.375;
    case FieldKind::flag:
        return !*now.get<bool>();
    case FieldKind::integer:
        // Picks an end of the allowed range, so the value is legal: the high end, or the low one
        // when the field already sits at the high end. The two ends must differ for this to be a
        // change.
        return *now.integer() == field.high ? field.low : field.high;
    case FieldKind::transform:
        return Transform::translation(0.5, 0.25, 0);
    case FieldKind::text:
        return "Other";
    case FieldKind::lightingModel:
        return now == Value("constant") ? "lambert" : "constant";
    case FieldKind::reference:
        // A reference has no substitute value to offer, so it falls through to the empty Value
        // below.
        break;
    }
    return {};
}

} // namespace

TEST(MaterialFields, EveryFieldIsReachableByItsNameAndCopied) {
    const MaterialPtr m = Material::make();
    for (const auto& field : Material::fields) {
        SCOPED_TRACE(std::string(field.name));
        // Taken before the write, since it depends on what the field holds now.
        const Value changed = otherValue(field, *m);
        m->setValue(changed, field.name);
        // Integer fields are compared through integer(), because Values of integer and double kind
        // are unequal even when the numbers match.
        EXPECT_EQ(field.get(*m), field.kind == FieldKind::integer ? Value(*changed.integer()) : changed);
        if (!field.alias.empty()) {
            EXPECT_EQ(m->value(field.alias), m->value(field.name));
        }
    }
    // Copied only after the fields were moved off their defaults; a field the copy forgot would
    // otherwise still match.
    const MaterialPtr copied = m->copy();
    for (const auto& field : Material::fields)
        EXPECT_EQ(copied->value(field.name), m->value(field.name)) << field.name;

    MaterialProperty property;
    for (const auto& field : MaterialProperty::fields) {
        SCOPED_TRACE(std::string(field.name));
        property.setValue(otherValue(field, property), field.name);
        // One step past the range is refused.
        if (field.kind == FieldKind::integer) {
            const Value before = property.value(field.name);
            // The field holds its low or high end at this point, so accepting high + 1 would
            // visibly change it.
            property.setValue(field.high + 1, field.name);
            EXPECT_EQ(property.value(field.name), before);
        }
    }
    // Set after the loop, which writes the contents: replacing contents can drop the image name,
    // as the last check shows.
    property.setImageName(std::string("Wood@diffuse.contents"));
    MaterialProperty assigned;
    assigned.assign(property);
    for (const auto& field : MaterialProperty::fields) {
        EXPECT_EQ(assigned.value(field.name), property.value(field.name)) << field.name;
    }
    EXPECT_EQ(assigned.imageName(), "Wood@diffuse.contents");
    // The name is the image's: other contents have none.
    assigned.setContents(Value(Color::white()));
    EXPECT_EQ(assigned.imageName(), std::nullopt);
}

TEST(MaterialSlots, TheTableNamesEverySlotOnceWithItsUseAndDefault) {
    // A set merges duplicates, so its size equals slotCount only if the table has that many
    // distinct names.
    std::set<std::string_view> names;
    for (const MaterialSlotInfo& info : materialSlots) {
        names.insert(info.name);
        EXPECT_EQ(slotNamed(info.name), info.slot);
        // Ties the table to real materials: a new material's contents must be the default the
        // table's functions report for that slot.
        EXPECT_EQ(Material::make()->property(info.slot)->contents(), defaultContents(info.slot)) << info.name;
    }
    EXPECT_EQ(names.size(), Material::slotCount);
    EXPECT_EQ(slotInfo(MaterialSlot::diffuse).use, SlotUse::color);
    EXPECT_EQ(slotInfo(MaterialSlot::normal).use, SlotUse::data);
    // Lookup is exact and case-sensitive, with no shortened names.
    EXPECT_FALSE(slotNamed("occlusion"));
    EXPECT_FALSE(slotNamed("Diffuse"));
}
