// The sound of a build without SDL (the portable part alone, as cross-built for other
// architectures): the game is played silently, as on a machine whose audio is missing.
#include "core/sound.h"

namespace platform {

void PlaySound(const std::string&) {}
void NameSound(const std::string&, const std::string&) {}
void WarmUpSound() {}
void PrepareSound() {}
void ShutdownSound() {}

}  // namespace platform
