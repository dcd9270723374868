#include "Platform/Scene/Files/USD/USDAText.h"

#include "Platform/Foundation/NumberText.h"
#include "Platform/Scene/Files/SceneWriteModel.h"

namespace platform::scene::detail::usd {

namespace {

// Values are written in single precision (floatText); matrices and the layer's metres per unit in double.
std::string doubleNumber(double v) {
    return foundation::textFromDouble(v);
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

// Asset paths are @...@, or @@@...@@@ when they hold "@" (where "@@@" itself is escaped).
std::string assetPath(const std::string& path) {
    if (path.find('@') == std::string::npos && path.find('\n') == std::string::npos) return "@" + path + "@";
    std::string escaped;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path.compare(i, 3, "@@@") == 0) {
            escaped += "\\@@@";
            i += 2;
        } else if (path[i] != '\n' && path[i] != '\r') {
            escaped += path[i];
        }
    }
    return "@@@" + escaped + "@@@";
}

std::string tuple(const std::vector<double>& values, std::size_t begin, std::size_t count, bool doubles = false) {
    std::string out = "(";
    for (std::size_t i = 0; i < count; ++i)
        out += (i ? ", " : "") + (doubles ? doubleNumber(values[begin + i]) : floatText(values[begin + i]));
    return out + ")";
}

std::string tuples(const std::vector<double>& values, std::size_t width) {
    std::string out = "[";
    for (std::size_t i = 0; i + width <= values.size(); i += width)
        out += (i ? ", " : "") + tuple(values, i, width);
    return out + "]";
}

std::string valueText(const Attribute& a) {
    switch (a.type) {
    case ValueType::none:
        return {};
    case ValueType::token:
    case ValueType::string:
        return quoted(a.text);
    case ValueType::asset:
        return assetPath(a.text);
    case ValueType::integer:
        return std::to_string(a.ints.at(0));
    case ValueType::floating:
        return floatText(a.numbers.at(0));
    case ValueType::float2:
        return tuple(a.numbers, 0, 2);
    case ValueType::float3:
        return tuple(a.numbers, 0, 3);
    case ValueType::float4:
        return tuple(a.numbers, 0, 4);
    case ValueType::matrix4d: {
        std::string out = "(";
        for (std::size_t row = 0; row < 4; ++row)
            out += (row ? ", " : "") + tuple(a.numbers, row * 4, 4, true);
        return out + ")";
    }
    case ValueType::tokenArray: {
        std::string out = "[";
        for (std::size_t i = 0; i < a.tokens.size(); ++i)
            out += (i ? ", " : "") + quoted(a.tokens[i]);
        return out + "]";
    }
    case ValueType::intArray: {
        std::string out = "[";
        for (std::size_t i = 0; i < a.ints.size(); ++i)
            out += (i ? ", " : "") + std::to_string(a.ints[i]);
        return out + "]";
    }
    case ValueType::float2Array:
        return tuples(a.numbers, 2);
    case ValueType::float3Array:
        return tuples(a.numbers, 3);
    }
    return {};
}

void prim(std::string& out, const Prim& p, const std::string& indent) {
    out += indent + "def " + p.typeName + " " + quoted(p.name);
    if (!p.apiSchemas.empty()) {
        out += " (\n" + indent + "    prepend apiSchemas = [";
        for (std::size_t i = 0; i < p.apiSchemas.size(); ++i)
            out += (i ? ", " : "") + quoted(p.apiSchemas[i]);
        out += "]\n" + indent + ")";
    }
    out += "\n" + indent + "{\n";
    const std::string inner = indent + "    ";
    for (const Attribute& a : p.attributes) {
        out += inner + (a.uniform ? "uniform " : "") + a.typeName + " " + a.name;
        if (a.connection)
            out += ".connect = <" + *a.connection + ">";
        else if (a.type != ValueType::none)
            out += " = " + valueText(a);
        if (a.interpolation)
            out += " (\n" + inner + "    interpolation = " + quoted(*a.interpolation) + "\n" + inner + ")";
        out += "\n";
    }
    for (const Relationship& r : p.relationships)
        out += inner + "rel " + r.name + " = <" + r.target + ">\n";
    for (const Prim& child : p.children) {
        out += "\n";
        prim(out, child, inner);
    }
    out += indent + "}\n";
}

} // namespace

std::string usdaText(const Layer& layer) {
    std::string out = "#usda 1.0\n(\n    defaultPrim = " + quoted(layer.defaultPrim) +
                      "\n    metersPerUnit = " + doubleNumber(layer.metersPerUnit) +
                      "\n    upAxis = " + quoted(layer.upAxis) + "\n)\n";
    for (const Prim& p : layer.prims) {
        out += "\n";
        prim(out, p, "");
    }
    return out;
}

} // namespace platform::scene::detail::usd
