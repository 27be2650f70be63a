/*
 * Turns each pattern letter into the set of place classes it matches, one byte a letter in the
 * pattern's order, ready for the kernels.
 */
#include "scan/kernel.h"

namespace zelmor {

PatternClasses exact_pattern_classes(std::string_view pattern) {
  PatternClasses classes;
  classes.reserve(pattern.size());
  for (char letter : pattern)
    classes.push_back(classes_matched(pattern_code(static_cast<unsigned char>(letter))));
  return classes;
}

// R, which matches nothing in the exact reading, matches A and G here.
PatternClasses iupac_pattern_classes(std::string_view pattern) {
  PatternClasses classes;
  classes.reserve(pattern.size());
  for (char letter : pattern)
    classes.push_back(classes_matched(iupac_pattern_code(static_cast<unsigned char>(letter))));
  return classes;
}

}  // namespace zelmor
