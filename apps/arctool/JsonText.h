// JSON text for arctool, through nlohmann-json.
//
// Member names are bytes. A name that is valid UTF-8 is written as it is. In one that is not, each
// byte that is no part of a well-formed sequence becomes the text \xHH (as `ls -b` and bsdtar show
// such bytes), so the JSON stays valid UTF-8 for every parser (nlohmann and jq refuse the lone
// surrogates of Python's surrogateescape) and no byte is lost or replaced by U+FFFD.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace arckit::arctool {

using OrderedJson = nlohmann::ordered_json;

// The JSON string literal of a name (quotes included).
std::string JsonName(const std::string& name);

// The object's text, with "key": name written first by JsonName (the rest through nlohmann).
std::string JsonWithNameFirst(const char* key, const std::string& name, const OrderedJson& rest);

}  // namespace arckit::arctool
