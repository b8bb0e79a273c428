#pragma once
#include <span>

#include "core/catalogue.h"

namespace assets {
// The game's translations, compiled from po/ at build time, one per language.
std::span<const platform::CatalogueSource> Catalogues();
}  // namespace assets
