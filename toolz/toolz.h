#pragma once
#include <cstdint>
#include <string>

#include "core/form.h"
#include "core/vb.h"

namespace toolz {

using platform::Boolean;
using platform::Color;

// A random whole number from lngLow to lngHigh inclusive; 0 when the span or
// the result does not fit (32-bit span, 16-bit result).
std::int16_t RandomInt(std::int32_t lngLow, std::int32_t lngHigh);
// Waits while the window keeps painting and taking input; sleeps between events.
void Pause(std::int32_t lngMilliseconds);

void PlayWave(std::string strFileName);
void ShowInfo(std::string strPrompt, std::string strTitle);
std::string AddBackslash(std::string strPath);
std::string AppPath();
void UnloadAllForms();

Color HighlightColor();
Color ShadowColor();
void DrawFormBevel(platform::Form& frmForm, Boolean blnRaised, Boolean blnThick);
void DrawControlBevel(platform::Form& frmForm, platform::Image& ctlControl, Boolean blnRaised, Boolean blnThick);

}  // namespace toolz
