// Small helpers shared by the configuration tests: JSON from text, fixtures from the source tree.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "SurfkitCore/PBRConfiguration/JsonCoding.h"

namespace surfkit::testing {

inline Json json(const std::string& text) {
    return Json::parse(text);
}

// Written records compared as plain trees, so key order does not matter.
inline Json plain(const OrderedJson& written) {
    return Json::parse(written.dump());
}

inline std::string fixtureText(const std::string& name) {
    std::ifstream file(std::string(LUMATEX_SOURCE_DIR) + "/SurfkitCore/PBRConfiguration/tests/fixtures/" + name);
    std::stringstream buffer;
    buffer << file.rdbuf();
    return buffer.str();
}

inline Json fixture(const std::string& name) {
    return Json::parse(fixtureText(name));
}

} // namespace surfkit::testing
