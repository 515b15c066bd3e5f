#pragma once

#include <string_view>

namespace korvex {

// The bytes of catalog/default_catalog.json, compiled into the module at build
// time (the definition is generated from the file by the build).
std::string_view embedded_catalog_text();

}  // namespace korvex
