#pragma once
#include <span>
#include <string_view>
namespace assets {
// The program's embedded pictures, each a standard 16-colour icon file.
// Names: "question", "face01" .. "face12", "bulb". An unknown name gives an empty span.
std::span<const unsigned char> Icon(std::string_view name);
}  // namespace assets
