#pragma once

#include <string>

namespace platform {

// Starts playing the wave file at path and returns at once. Whatever is wrong
// with the file or the machine's audio costs nothing but the sound.
void PlaySound(const std::string& path);

// The name and icon (as the desktop entry names it) the system's mixer shows for our sound;
// taken when the output next opens.
void NameSound(const std::string& name, const std::string& icon);

// Opens the audio device in the background, ahead of the first sound.
void WarmUpSound();

// Opens the game's stream in the background where a sound server keeps it at no cost while
// silent, so that the desktop's mixer lists the game from the start and its first click is as
// quick as any other; elsewhere nothing opens before a press.
void PrepareSound();

// Stops playback and releases the device; waits a bounded time only.
void ShutdownSound();

}  // namespace platform
