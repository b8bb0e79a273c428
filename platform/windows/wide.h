#pragma once
#include <string>

// The program keeps its text in UTF-8; Windows takes paths and captions as UTF-16.
namespace platform::win {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

}  // namespace platform::win
