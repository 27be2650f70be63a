#pragma once

#include <cctype>
#include <string>

namespace zelmor::test_support {

// Names the cases of a parameterised test after their `what`, in the letters,
// digits and underscores a test name may hold.
struct NameFromWhat {
  template <typename Info>
  std::string operator()(const Info& info) const {
    std::string name;
    for (const char* p = info.param.what; *p; ++p)
      name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
  }
};

}  // namespace zelmor::test_support
