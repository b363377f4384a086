#pragma once
// The one JSON value type of the program: keeps document key order and tells 3 from 3.0.
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
