// JSON string literals for the listing: valid UTF-8 passes through, other bytes become U+FFFD.
#pragma once

#include <string>

std::string JsonString(const std::string& text);
