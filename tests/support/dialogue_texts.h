#pragma once

#include <string>

namespace zelmor::test_support {

// The dialogue's recurring texts, as the tests expect them on the console.
inline constexpr char kBlanks50[] = "                                                  ";
inline constexpr char kAnyKey[] = "\n\rSTRIKE ANY KEY TO CONTINUE\n\r";
inline constexpr char kEnterKey[] = "\n\rSTRIKE <ENTER> TO CONTINUE\n\r";
inline constexpr char kBye[] =
    "\n\rYou have had multiple attempts to guess an understandable input\n\r  BYE!!!";
// zelmor-plain's tidying after an intelligible answer.
inline const std::string kPlainTidy = std::string("\n\r\r\n") + kBlanks50 + "\n\r";

// The warning after an unintelligible answer, before its pause.
inline std::string warning(int left) {
  return "\n\rThe choices indicated are the only ones available\n\rYou have " + std::to_string(left) +
         " opportunities remaining.\n\r";
}

}  // namespace zelmor::test_support
