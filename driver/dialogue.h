#pragma once

#include "console/conversation.h"
#include "driver/settings.h"

namespace zelmor {

// The banner every run starts with; its spacing differs per program.
void show_banner(Conversation& talk);

// The settings dialogue: three yes/no questions, the preset extensions and
// the three file names. Fills settings and returns the mismatch limit.
int run_settings_dialogue(Conversation& talk, Settings& settings);

// Longest file name kept from a line typed in the dialogue, so that the name
// and its extension fit the 14 characters of the original buffers.
inline constexpr std::size_t kTypedNameChars = 10;

}  // namespace zelmor
