#include "Platform/Render/ShaderSources.h"

#include <cstddef>
#include <string_view>

#include "Platform/Render/MeshData.h"
#include "Platform/Render/ShaderConstants.h"

namespace platform::render::detail::shaders {

namespace {

// Shared by the per-vertex and the per-tessellated-vertex displacement: a point moves along its displacement normal
// by the mean height at two texture points (the same point twice where a position has one uv).
#define DISPLACEMENT_UNIFORMS                                                                                          \
    "uniform sampler2D uDisplacementMap;\n"                                                                            \
    "uniform int uDisplace;\n"                                                                                         \
    "uniform float uDisplacementScale;\n"                                                                              \
    "uniform mat3 uDisplacementUV;\n"                                                                                  \
    "uniform vec4 uDisplacementComponent;\n"                                                                           \
    "float heightAt(vec2 uv) {\n"                                                                                      \
    "    vec4 t = textureLod(uDisplacementMap, (uDisplacementUV * vec3(uv, 1.0)).xy, 0.0);\n"                          \
    "    return dot(t, uDisplacementComponent);\n"                                                                     \
    "}\n"                                                                                                              \
    "vec3 displaced(vec3 p, vec3 n, vec2 uvA, vec2 uvB) {\n"                                                           \
    "    if (uDisplace == 0) return p;\n"                                                                              \
    "    float h = heightAt(uvA);\n"                                                                                   \
    "    if (uvB != uvA) h = 0.5 * (h + heightAt(uvB));\n"                                                             \
    "    return p + n * (h * uDisplacementScale);\n"                                                                   \
    "}\n"

// Cube face directions for a face texel at s, t in -1...1 (GL's cube map layout): faceDirection for any face, not
// normalised (its length squared is 1 + s^2 + t^2), cubeDirection for the face being drawn (uFace) at vUV.
#define CUBE_DIRECTION                                                                                                 \
    "uniform int uFace;\n"                                                                                             \
    "vec3 faceDirection(int face, vec2 st) {\n"                                                                        \
    "    float s = st.x, t = st.y;\n"                                                                                  \
    "    if (face == 0) return vec3(1.0, -t, -s);\n"                                                                   \
    "    if (face == 1) return vec3(-1.0, -t, s);\n"                                                                   \
    "    if (face == 2) return vec3(s, 1.0, t);\n"                                                                     \
    "    if (face == 3) return vec3(s, -1.0, -t);\n"                                                                   \
    "    if (face == 4) return vec3(s, -t, 1.0);\n"                                                                    \
    "    return vec3(-s, -t, -1.0);\n"                                                                                 \
    "}\n"                                                                                                              \
    "vec3 cubeDirection(vec2 uv) { return normalize(faceDirection(uFace, uv * 2.0 - 1.0)); }\n"

#define GGX_SAMPLING                                                                                                   \
    "const float PI = 3.14159265359;\n"                                                                                \
    "vec2 hammersley(uint i, uint n) {\n"                                                                              \
    "    uint bits = i;\n"                                                                                             \
    "    bits = (bits << 16u) | (bits >> 16u);\n"                                                                      \
    "    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);\n"                                        \
    "    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);\n"                                        \
    "    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);\n"                                        \
    "    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);\n"                                        \
    "    return vec2(float(i) / float(n), float(bits) * 2.3283064365386963e-10);\n"                                    \
    "}\n"                                                                                                              \
    "vec3 importanceSampleGGX(vec2 xi, vec3 n, float roughness) {\n"                                                   \
    "    float a = roughness * roughness;\n"                                                                           \
    "    float phi = 2.0 * PI * xi.x;\n"                                                                               \
    "    float cosTheta = sqrt((1.0 - xi.y) / (1.0 + (a * a - 1.0) * xi.y));\n"                                        \
    "    float sinTheta = sqrt(1.0 - cosTheta * cosTheta);\n"                                                          \
    "    vec3 h = vec3(cos(phi) * sinTheta, sin(phi) * sinTheta, cosTheta);\n"                                         \
    "    vec3 up = abs(n.z) < 0.999 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);\n"                                    \
    "    vec3 tx = normalize(cross(up, n));\n"                                                                         \
    "    vec3 ty = cross(n, tx);\n"                                                                                    \
    "    return normalize(tx * h.x + ty * h.y + n * h.z);\n"                                                           \
    "}\n"

} // namespace

const std::array<VertexAttribute, 7> vertexAttributes = {{
    {"vec3", "Position", 3, offsetof(MeshVertex, position), true},
    {"vec3", "Normal", 3, offsetof(MeshVertex, normal), true},
    {"vec2", "UV", 2, offsetof(MeshVertex, texcoord), true},
    {"vec4", "Tangent", 4, offsetof(MeshVertex, tangent), true},
    {"vec4", "Color", 4, offsetof(MeshVertex, color), true},
    {"vec3", "DisplacementNormal", 3, offsetof(MeshVertex, displacementNormal), false},
    {"vec4", "HeightUV", 4, offsetof(MeshVertex, heightUV), false},
}};

namespace {

// The attributes, one declaration each: `qualifier type prefixName suffix;`. Each stage names them with its own
// prefix: a (the vertex inputs), c (vertex to tessellation control), t (control to evaluation), v (to the fragment
// stage, in world space; only the shaded attributes).
std::string declareAttributes(const char* qualifier, const char* prefix, const char* suffix = "") {
    const bool toFragments = std::string_view(prefix) == "v";
    std::string out;
    for (const VertexAttribute& attribute : vertexAttributes) {
        if (toFragments && !attribute.shaded) continue;
        out += std::string(qualifier) + " " + attribute.type + " " + prefix + attribute.name + suffix + ";\n";
    }
    return out;
}

std::string vertexInputs() {
    std::string out;
    for (std::size_t i = 0; i < vertexAttributes.size(); ++i) {
        out += "layout(location = " + std::to_string(i) + ") in " + vertexAttributes[i].type + " a" +
               vertexAttributes[i].name + ";\n";
    }
    return out;
}

// `toName[index] = fromName[index];` for every attribute.
std::string passAttributes(const char* to, const char* from, const char* index = "") {
    std::string out;
    for (const VertexAttribute& attribute : vertexAttributes) {
        out += std::string("    ") + to + attribute.name + index + " = " + from + attribute.name + index + ";\n";
    }
    return out;
}

const char* const meshTransforms = R"(
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uViewProjection;
)";

} // namespace

std::string meshVertex() {
    return vertexInputs() + meshTransforms + declareAttributes("out", "v") + DISPLACEMENT_UNIFORMS R"(
void main() {
    vec3 p = displaced(aPosition, aDisplacementNormal, aHeightUV.xy, aHeightUV.zw);
    vec4 world = uModel * vec4(p, 1.0);
    vPosition = world.xyz;
    vNormal = uNormalMatrix * aNormal;
    vTangent = vec4(mat3(uModel) * aTangent.xyz, aTangent.w);
    vUV = aUV;
    vColor = aColor;
    gl_Position = uViewProjection * world;
}
)";
}

std::string meshTessVertex() {
    return vertexInputs() + declareAttributes("out", "c") + "void main() {\n" + passAttributes("c", "a") + "}\n";
}

std::string meshTessControl() {
    return "layout(vertices = 3) out;\n" + declareAttributes("in", "c", "[]") + declareAttributes("out", "t", "[]") +
           R"(
// For each edge (bc, ca, ab: the one opposite each corner), from the patch's last six vertices: the uvs at its two
// ends of the triangle across it, and whether that triangle's normals there differ from this one's.
patch out vec4 tAcrossUV[3];
patch out float tAcrossTurns[3];
uniform mat4 uModel;
uniform mat4 uViewProjection;
uniform int uTessMode;
uniform float uEdgeFactor;
uniform float uInsideFactor;
uniform float uMaxEdgeLength;
uniform float uMaxTessLevel;
uniform int uPow2;
uniform float uPixelScale; // pixels a unit at clip w = 1 covers on screen
uniform float uMinSegmentPixels;
float roundFactor(float f) {
    f = clamp(f, 1.0, uMaxTessLevel);
    return uPow2 == 1 ? min(exp2(ceil(log2(f))), uMaxTessLevel) : f;
}
float edgeFactor(int a, int b) {
    vec4 pa = uModel * vec4(cPosition[a], 1.0);
    vec4 pb = uModel * vec4(cPosition[b], 1.0);
    vec4 ca = uViewProjection * pa;
    vec4 cb = uViewProjection * pb;
    if (uTessMode == TESS_WORLD_EDGE_LENGTH) {
        // In the world, but no finer than the screen shows: pieces of at least uMinSegmentPixels at the edge's
        // distance, as long as it would be facing the view (so that an edge seen end on is split as finely as
        // when it turns towards the view, and displacement standing up from it shows).
        float edgeLength = distance(pa.xyz, pb.xyz);
        float f = edgeLength / uMaxEdgeLength;
        float w = 0.5 * (ca.w + cb.w);
        if (w > 0.0) f = min(f, edgeLength * uPixelScale / (w * uMinSegmentPixels));
        return roundFactor(f);
    }
    // On screen: the edge as a fraction of the viewport height, against the same fraction.
    if (ca.w <= 0.0 || cb.w <= 0.0) return roundFactor(uMaxTessLevel);
    float l = distance(ca.xy / ca.w, cb.xy / cb.w) * 0.5;
    return roundFactor(l / uMaxEdgeLength);
}
void main() {
)" + passAttributes("t", "c", "[gl_InvocationID]") +
           R"(    if (gl_InvocationID == 0) {
        for (int k = 0; k < 3; ++k) {
            int a = (k + 1) % 3, b = (k + 2) % 3;
            tAcrossUV[k] = vec4(cUV[3 + 2 * k], cUV[4 + 2 * k]);
            tAcrossTurns[k] = cNormal[3 + 2 * k] == cNormal[a] && cNormal[4 + 2 * k] == cNormal[b] ? 0.0 : 1.0;
        }
        if (uTessMode == TESS_FIXED_FACTORS) {
            float e = roundFactor(uEdgeFactor);
            gl_TessLevelOuter[0] = e;
            gl_TessLevelOuter[1] = e;
            gl_TessLevelOuter[2] = e;
            gl_TessLevelInner[0] = roundFactor(uInsideFactor);
        } else {
            // Edges are shared by neighbouring patches, so each factor must depend on its edge alone.
            float e0 = edgeFactor(1, 2), e1 = edgeFactor(2, 0), e2 = edgeFactor(0, 1);
            gl_TessLevelOuter[0] = e0;
            gl_TessLevelOuter[1] = e1;
            gl_TessLevelOuter[2] = e2;
            gl_TessLevelInner[0] = max(e0, max(e1, e2));
        }
    }
}
)";
}

std::string meshTessEvaluation() {
    return "layout(triangles, SPACING, ccw) in;\n" + declareAttributes("in", "t", "[]") + meshTransforms +
           declareAttributes("out", "v") + DISPLACEMENT_UNIFORMS R"(
patch in vec4 tAcrossUV[3];
patch in float tAcrossTurns[3];
#ifdef RECORD
// The tessellated vertex in the mesh's own space, as transform feedback records it (tessellatedMeshOutputs).
out vec3 xPosition;
out vec3 xNormal;
out vec2 xUV;
out vec4 xTangent;
out vec4 xColor;
#endif
void main() {
    // The points on the patch's edges and corners are the neighbouring patches' too: each is made only from what
    // every patch there has alike, so that the displaced surface stays joined.
    vec3 b = gl_TessCoord;
    bvec3 edge = lessThan(b, vec3(1e-4));
    b = mix(b, vec3(0.0), edge);
    b /= b.x + b.y + b.z;
    vec3 p = b.x * tPosition[0] + b.y * tPosition[1] + b.z * tPosition[2];
    vec3 n = normalize(b.x * tNormal[0] + b.y * tNormal[1] + b.z * tNormal[2]);
    vec2 uv = b.x * tUV[0] + b.y * tUV[1] + b.z * tUV[2];
    vec4 t = b.x * tTangent[0] + b.y * tTangent[1] + b.z * tTangent[2];
    vColor = b.x * tColor[0] + b.y * tColor[1] + b.z * tColor[2];
    // Inside, the patch's own normal and height. At a corner, what every vertex at that position carries. On an
    // edge, the mean of this side's height and the height across; and where the sides' normals part, the normals
    // the two ends share.
    vec3 along = n;
    vec2 height = uv, heightAcross = uv;
    int edges = int(edge.x) + int(edge.y) + int(edge.z);
    if (edges >= 2) {
        int c = b.x > 0.5 ? 0 : b.y > 0.5 ? 1 : 2;
        along = tDisplacementNormal[c];
        height = tHeightUV[c].xy;
        heightAcross = tHeightUV[c].zw;
    } else if (edges == 1) {
        int k = edge.x ? 0 : edge.y ? 1 : 2;
        int e0 = (k + 1) % 3, e1 = (k + 2) % 3;
        heightAcross = b[e0] * tAcrossUV[k].xy + b[e1] * tAcrossUV[k].zw;
        if (tAcrossTurns[k] > 0.5) along = b[e0] * tDisplacementNormal[e0] + b[e1] * tDisplacementNormal[e1];
    }
    vec3 moved = displaced(p, along, height, heightAcross);
#ifdef RECORD
    xPosition = moved;
    xNormal = n;
    xUV = uv;
    xTangent = vec4(t.xyz, tTangent[0].w);
    xColor = vColor;
#endif
    vec4 world = uModel * vec4(moved, 1.0);
    vPosition = world.xyz;
    vNormal = uNormalMatrix * n;
    vTangent = vec4(mat3(uModel) * t.xyz, tTangent[0].w);
    vUV = uv;
    gl_Position = uViewProjection * world;
}
)";
}

const std::array<const char*, 5> tessellatedMeshOutputs = {"xPosition", "xNormal", "xUV", "xTangent", "xColor"};

std::string meshFragment() {
    return declareAttributes("in", "v") + R"(
out vec4 fragColor;

const float PI = 3.14159265359;

uniform sampler2D uMaps[SLOT_COUNT];
uniform vec4 uSlotColor[SLOT_COUNT];
uniform float uIntensity[SLOT_COUNT];
uniform mat3 uSlotUV[SLOT_COUNT];
uniform vec4 uComponent[SLOT_COUNT]; // which channel a one-value slot reads

uniform int uLightingModel;    // MODEL_...
uniform int uTransparencyMode; // TRANSPARENCY_...
uniform float uTransparency;
uniform float uOpacity;
uniform float uShininess;
uniform float uFresnelExponent;
uniform int uLocksAmbient;
uniform int uHasNormalMap;
uniform int uHasCoatNormalMap;
uniform int uReflectiveImage;
uniform vec3 uEye;

uniform int uLightCount;
uniform int uLightType[MAX_LIGHTS];        // LIGHT_...
uniform vec3 uLightPosition[MAX_LIGHTS];
uniform vec3 uLightDirection[MAX_LIGHTS];  // where the light shines to
uniform vec3 uLightColor[MAX_LIGHTS];      // colour times strength, linear
uniform vec4 uLightParams[MAX_LIGHTS];     // attenuation start, end, cos inner, cos outer
uniform vec3 uAmbientLight;

uniform int uHasEnvironment;
uniform samplerCube uIrradiance;
uniform samplerCube uPrefiltered;
uniform sampler2D uBRDF;
uniform float uEnvironmentIntensity;
uniform float uPrefilterLevels;

// MAPS (bit i for slot i) is the program's set of slots with maps: the others never sample.
#define SLOT(i) (((MAPS >> (i)) & 1) == 1 ? texture(uMaps[i], (uSlotUV[i] * vec3(vUV, 1.0)).xy) : uSlotColor[i])
#define VALUE(i) dot(SLOT(i), uComponent[i])

vec3 equirect(sampler2D map, vec3 d) {
    vec2 uv = vec2(0.5 + atan(d.x, -d.z) / (2.0 * PI), acos(clamp(d.y, -1.0, 1.0)) / PI);
    return texture(map, uv).rgb;
}

float distributionGGX(float nh, float roughness) {
    float a = roughness * roughness;
    float a2 = a * a;
    float d = nh * nh * (a2 - 1.0) + 1.0;
    return a2 / (PI * d * d);
}
float geometrySmith(float nv, float nl, float roughness) {
    float k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
    return (nv / (nv * (1.0 - k) + k)) * (nl / (nl * (1.0 - k) + k));
}
vec3 fresnelSchlick(float c, vec3 f0) { return f0 + (1.0 - f0) * pow(1.0 - c, 5.0); }
vec3 fresnelSchlickRoughness(float c, vec3 f0, float r) {
    return f0 + (max(vec3(1.0 - r), f0) - f0) * pow(1.0 - c, 5.0);
}

// Direction to the light and its radiance at the fragment; false when the fragment is outside its reach.
bool lightAt(int i, out vec3 l, out vec3 radiance) {
    radiance = uLightColor[i];
    if (uLightType[i] == LIGHT_DIRECTIONAL) {
        l = -normalize(uLightDirection[i]);
        return true;
    }
    vec3 toLight = uLightPosition[i] - vPosition;
    float d = length(toLight);
    l = toLight / max(d, 1e-6);
    vec4 p = uLightParams[i];
    if (p.y > p.x) radiance *= clamp((p.y - d) / (p.y - p.x), 0.0, 1.0);
    if (uLightType[i] == LIGHT_SPOT) {
        float c = dot(-l, normalize(uLightDirection[i]));
        radiance *= p.z > p.w ? smoothstep(p.w, p.z, c) : step(p.w, c);
    }
    return dot(radiance, radiance) > 0.0;
}

// The normal bent by the normal map of a slot (SLOT_NORMAL or SLOT_CLEAR_COAT_NORMAL) when it has one.
vec3 mapNormal(vec3 n, int slot, int has) {
    if (has == 0) return n;
    vec3 m = SLOT(SLOT_NORMAL).xyz;
    float strength = uIntensity[SLOT_NORMAL];
    if (slot == SLOT_CLEAR_COAT_NORMAL) {
        m = SLOT(SLOT_CLEAR_COAT_NORMAL).xyz;
        strength = uIntensity[SLOT_CLEAR_COAT_NORMAL];
    }
    m = m * 2.0 - 1.0;
    m.xy *= strength;
    vec3 t = vTangent.xyz - n * dot(n, vTangent.xyz);
    if (dot(t, t) < 1e-12) return n;
    t = normalize(t);
    vec3 b = cross(n, t) * (vTangent.w < 0.0 ? -1.0 : 1.0) * (gl_FrontFacing ? 1.0 : -1.0);
    // Green up: the map's +y points to the top of the image, which is decreasing v.
    return normalize(t * m.x - b * m.y + n * max(m.z, 0.0));
}

void main() {
    vec3 geometric = normalize(vNormal);
    if (!gl_FrontFacing) geometric = -geometric;
    vec3 n = mapNormal(geometric, SLOT_NORMAL, uHasNormalMap);
    vec3 v = normalize(uEye - vPosition);
    float nv = max(dot(n, v), 1e-4);

    vec4 diffuse = SLOT(SLOT_DIFFUSE) * vColor;
    diffuse.rgb *= uIntensity[SLOT_DIFFUSE];
    vec3 emission = SLOT(SLOT_EMISSION).rgb * uIntensity[SLOT_EMISSION] +
                    SLOT(SLOT_SELF_ILLUMINATION).rgb * uIntensity[SLOT_SELF_ILLUMINATION];
    vec3 color;

    if (uLightingModel == MODEL_PHYSICALLY_BASED) {
        vec3 base = diffuse.rgb;
        float roughness = clamp(VALUE(SLOT_ROUGHNESS) * uIntensity[SLOT_ROUGHNESS], 0.03, 1.0);
        float metalness = clamp(VALUE(SLOT_METALNESS) * uIntensity[SLOT_METALNESS], 0.0, 1.0);
        float occlusion = mix(1.0, VALUE(SLOT_AMBIENT_OCCLUSION), clamp(uIntensity[SLOT_AMBIENT_OCCLUSION], 0.0, 1.0));
        vec3 f0 = mix(vec3(0.04), base, metalness);
        vec3 direct = vec3(0.0);
        float coat = clamp(VALUE(SLOT_CLEAR_COAT) * uIntensity[SLOT_CLEAR_COAT], 0.0, 1.0);
        float coatRoughness =
            clamp(VALUE(SLOT_CLEAR_COAT_ROUGHNESS) * uIntensity[SLOT_CLEAR_COAT_ROUGHNESS], 0.03, 1.0);
        vec3 nc = mapNormal(geometric, SLOT_CLEAR_COAT_NORMAL, uHasCoatNormalMap);
        float ncv = max(dot(nc, v), 1e-4);
        float coatFresnel = coat * (0.04 + 0.96 * pow(1.0 - ncv, 5.0));
        vec3 coatLight = vec3(0.0);
        for (int i = 0; i < uLightCount; ++i) {
            vec3 l, radiance;
            if (!lightAt(i, l, radiance)) continue;
            vec3 h = normalize(v + l);
            float nl = max(dot(n, l), 0.0);
            if (nl > 0.0) {
                vec3 f = fresnelSchlick(max(dot(h, v), 0.0), f0);
                vec3 specular = distributionGGX(max(dot(n, h), 0.0), roughness) * geometrySmith(nv, nl, roughness) *
                                f / (4.0 * nv * nl + 1e-4);
                vec3 kd = (1.0 - f) * (1.0 - metalness);
                // A light of neutral strength at normal incidence gives the base colour: radiance carries the pi.
                direct += (kd * base / PI + specular) * radiance * PI * nl;
            }
            float ncl = max(dot(nc, l), 0.0);
            if (coat > 0.0 && ncl > 0.0) {
                float fc = 0.04 + 0.96 * pow(1.0 - max(dot(h, v), 0.0), 5.0);
                coatLight += vec3(distributionGGX(max(dot(nc, h), 0.0), coatRoughness) *
                                  geometrySmith(ncv, ncl, coatRoughness) * fc / (4.0 * ncv * ncl + 1e-4)) *
                             coat * radiance * PI * ncl;
            }
        }
        vec3 ambient = uAmbientLight * base * (1.0 - metalness) * occlusion;
        if (uHasEnvironment == 1) {
            vec3 f = fresnelSchlickRoughness(nv, f0, roughness);
            vec3 kd = (1.0 - f) * (1.0 - metalness);
            vec3 irradiance = texture(uIrradiance, n).rgb;
            vec3 r = reflect(-v, n);
            vec3 prefiltered = textureLod(uPrefiltered, r, roughness * uPrefilterLevels).rgb;
            vec2 brdf = texture(uBRDF, vec2(nv, roughness)).rg;
            ambient += (kd * irradiance * base + prefiltered * (f * brdf.x + brdf.y)) * occlusion *
                       uEnvironmentIntensity;
            if (coat > 0.0) {
                vec3 rc = reflect(-v, nc);
                vec2 coatBRDF = texture(uBRDF, vec2(ncv, coatRoughness)).rg;
                coatLight += textureLod(uPrefiltered, rc, coatRoughness * uPrefilterLevels).rgb *
                             (0.04 * coatBRDF.x + coatBRDF.y) * coat * occlusion * uEnvironmentIntensity;
            }
        }
        color = (direct + ambient) * (1.0 - coatFresnel) + coatLight + emission;
    } else {
        vec3 ambientColor = uLocksAmbient == 1 ? diffuse.rgb : SLOT(SLOT_AMBIENT).rgb * uIntensity[SLOT_AMBIENT];
        vec3 specularColor = SLOT(SLOT_SPECULAR).rgb * uIntensity[SLOT_SPECULAR];
        vec3 ambientLight = uAmbientLight;
        if (uHasEnvironment == 1) ambientLight += texture(uIrradiance, n).rgb * uEnvironmentIntensity;
        if (uLightingModel == MODEL_CONSTANT) {
            color = diffuse.rgb + ambientColor * uAmbientLight + emission;
        } else {
            vec3 lit = vec3(0.0);
            vec3 highlights = vec3(0.0);
            float exponent = max(uShininess * 128.0, 1.0);
            for (int i = 0; i < uLightCount; ++i) {
                vec3 l, radiance;
                if (!lightAt(i, l, radiance)) continue;
                float nl = max(dot(n, l), 0.0);
                lit += radiance * nl;
                if (nl <= 0.0 || uLightingModel == MODEL_LAMBERT) continue;
                float s = uLightingModel == MODEL_BLINN ? max(dot(n, normalize(l + v)), 0.0)
                                                        : max(dot(reflect(-l, n), v), 0.0);
                highlights += radiance * pow(s, exponent);
            }
            color = ambientColor * ambientLight + diffuse.rgb * lit + specularColor * highlights + emission;
        }
        // An image is what the surface mirrors; a colour tints the mirrored environment.
        vec3 reflective = uReflectiveImage == 1 ? vec3(uIntensity[SLOT_REFLECTIVE])
                                                : SLOT(SLOT_REFLECTIVE).rgb * uIntensity[SLOT_REFLECTIVE];
        if (dot(reflective, reflective) > 0.0) {
            vec3 r = reflect(-v, n);
            vec3 environment =
                uHasEnvironment == 1 ? textureLod(uPrefiltered, r, 0.0).rgb * uEnvironmentIntensity : vec3(0.0);
            vec3 seen = uReflectiveImage == 1 ? equirect(uMaps[SLOT_REFLECTIVE], r) : environment;
            float fresnel = uFresnelExponent > 0.0 ? pow(1.0 - nv, uFresnelExponent) : 1.0;
            color += reflective * seen * fresnel;
        }
    }
    color *= SLOT(SLOT_MULTIPLY).rgb * uIntensity[SLOT_MULTIPLY];

    vec4 t = SLOT(SLOT_TRANSPARENT);
    float opacity = uTransparencyMode == TRANSPARENCY_RGB_ZERO ? 1.0 - dot(t.rgb, vec3(0.2126, 0.7152, 0.0722)) : t.a;
    opacity = mix(1.0, opacity, clamp(uIntensity[SLOT_TRANSPARENT], 0.0, 1.0));
    float alpha = clamp(diffuse.a * opacity * uTransparency * uOpacity, 0.0, 1.0);
    fragColor = vec4(color * alpha, alpha);
}
)";
}

const char* const fullscreenVertex = R"(
out vec2 vUV;
out vec2 vNDC;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUV = p;
    vNDC = p * 2.0 - 1.0;
    gl_Position = vec4(vNDC, 1.0, 1.0);
}
)";

const char* const skyFragment = R"(
in vec2 vUV;
in vec2 vNDC;
out vec4 fragColor;
uniform samplerCube uSky;
uniform mat4 uInverseViewProjection; // of the view without its translation
uniform float uIntensity;
void main() {
    vec4 p = uInverseViewProjection * vec4(vNDC, 1.0, 1.0);
    vec3 d = normalize(p.xyz / p.w);
    fragColor = vec4(textureLod(uSky, d, 0.0).rgb * uIntensity, 1.0);
}
)";

const char* const toneMapFragment = R"(
in vec2 vUV;
in vec2 vNDC;
out vec4 fragColor;
#ifdef MULTISAMPLE
uniform sampler2DMS uColor;
uniform int uSamples;
#else
uniform sampler2D uColor;
#endif
uniform int uHDR;
uniform float uExposure;
uniform int uPremultipliedOutput;
vec3 encodeSRGB(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
vec3 filmic(vec3 x) {
    // A fitted ACES curve: linear near black, rolling off highlights toward 1.
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
void main() {
    ivec2 texel = ivec2(gl_FragCoord.xy);
#ifdef MULTISAMPLE
    // The samples' mean, as resolving them would give.
    vec4 c = vec4(0.0);
    for (int i = 0; i < uSamples; ++i)
        c += texelFetch(uColor, texel, i);
    c /= float(uSamples);
#else
    vec4 c = texelFetch(uColor, texel, 0);
#endif
    vec3 rgb = c.a > 0.0 ? c.rgb / c.a : vec3(0.0);
    if (uHDR == 1) rgb = filmic(rgb * exp2(uExposure));
    rgb = encodeSRGB(rgb);
    fragColor = uPremultipliedOutput == 1 ? vec4(rgb * c.a, c.a) : vec4(rgb, c.a);
}
)";

const char* const equirectToCubeFragment = R"(
in vec2 vUV;
in vec2 vNDC;
out vec4 fragColor;
uniform sampler2D uEquirect;
const float PI = 3.14159265359;
)" CUBE_DIRECTION R"(
void main() {
    vec3 d = cubeDirection(vUV);
    vec2 uv = vec2(0.5 + atan(d.x, -d.z) / (2.0 * PI), acos(clamp(d.y, -1.0, 1.0)) / PI);
    fragColor = vec4(textureLod(uEquirect, uv, 0.0).rgb, 1.0);
}
)";

const char* const irradianceFragment = R"(
in vec2 vUV;
in vec2 vNDC;
out vec4 fragColor;
uniform samplerCube uSource;
uniform float uSourceLod;
uniform float uSourceSize; // the edge of a face at that level, in texels
const float PI = 3.14159265359;
)" CUBE_DIRECTION R"(
void main() {
    // The integral over every texel of a small level of the source, each by its solid angle and cosine: no samples
    // that a bright sun could fall between, so the light changes smoothly with the normal however bright it is.
    vec3 n = cubeDirection(vUV);
    int size = int(uSourceSize);
    float texel = 2.0 / uSourceSize;
    vec3 sum = vec3(0.0);
    for (int face = 0; face < 6; ++face) {
        for (int j = 0; j < size; ++j) {
            for (int i = 0; i < size; ++i) {
                vec3 d = faceDirection(face, (vec2(i, j) + 0.5) * texel - 1.0);
                float r2 = dot(d, d);
                float cosine = dot(n, d) * inversesqrt(r2);
                if (cosine <= 0.0) continue;
                sum += textureLod(uSource, d, uSourceLod).rgb * cosine * texel * texel * inversesqrt(r2 * r2 * r2);
            }
        }
    }
    // Over pi: the light a surface of albedo one sends back, so that times a base colour it is the diffuse light.
    fragColor = vec4(sum / PI, 1.0);
}
)";

const char* const prefilterFragment = R"(
in vec2 vUV;
in vec2 vNDC;
out vec4 fragColor;
uniform samplerCube uSource;
uniform float uRoughness;
uniform float uSourceSize;
)" CUBE_DIRECTION GGX_SAMPLING R"(
void main() {
    vec3 n = cubeDirection(vUV);
    if (uRoughness <= 0.0) {
        fragColor = vec4(textureLod(uSource, n, 0.0).rgb, 1.0);
        return;
    }
    const uint SAMPLES = 64u;
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    float a = uRoughness * uRoughness;
    for (uint i = 0u; i < SAMPLES; ++i) {
        vec3 h = importanceSampleGGX(hammersley(i, SAMPLES), n, uRoughness);
        vec3 l = normalize(2.0 * dot(n, h) * h - n);
        float nl = dot(n, l);
        if (nl <= 0.0) continue;
        // Sampling a blurrier mip where few samples cover a wide lobe keeps the result free of speckles.
        float nh = max(dot(n, h), 0.0);
        float d = nh * nh * (a * a - 1.0) + 1.0;
        float pdf = (a * a / (PI * d * d)) * 0.25 + 1e-4;
        float texel = 4.0 * PI / (6.0 * uSourceSize * uSourceSize);
        float lod = max(0.5 * log2((1.0 / (float(SAMPLES) * pdf)) / texel) + 1.0, 0.0);
        sum += textureLod(uSource, l, lod).rgb * nl;
        weight += nl;
    }
    fragColor = vec4(sum / max(weight, 1e-4), 1.0);
}
)";

const char* const brdfFragment = R"(
in vec2 vUV;
in vec2 vNDC;
out vec4 fragColor;
)" GGX_SAMPLING R"(
void main() {
    float nv = max(vUV.x, 1e-3);
    float roughness = vUV.y;
    vec3 v = vec3(sqrt(1.0 - nv * nv), 0.0, nv);
    vec3 n = vec3(0.0, 0.0, 1.0);
    float a = 0.0, b = 0.0;
    const uint SAMPLES = 256u;
    float k = roughness * roughness / 2.0;
    for (uint i = 0u; i < SAMPLES; ++i) {
        vec3 h = importanceSampleGGX(hammersley(i, SAMPLES), n, roughness);
        vec3 l = normalize(2.0 * dot(v, h) * h - v);
        float nl = max(l.z, 0.0);
        float nh = max(h.z, 0.0);
        float vh = max(dot(v, h), 0.0);
        if (nl > 0.0) {
            float g = (nv / (nv * (1.0 - k) + k)) * (nl / (nl * (1.0 - k) + k));
            float gv = g * vh / (nh * nv);
            float fc = pow(1.0 - vh, 5.0);
            a += (1.0 - fc) * gv;
            b += fc * gv;
        }
    }
    fragColor = vec4(a / float(SAMPLES), b / float(SAMPLES), 0.0, 1.0);
}
)";

std::string stage(const std::string& version, const std::string& body, const std::string& defines) {
    return version + shaderPrelude() + defines + body;
}

#undef DISPLACEMENT_UNIFORMS
#undef CUBE_DIRECTION
#undef GGX_SAMPLING

} // namespace platform::render::detail::shaders
