#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scan/hit_table.h"

namespace zelmor::test_support {

// A hit table by hand: (position, name) pairs in table order, each with its own name entry.
inline HitTable table(const std::vector<std::pair<std::int64_t, std::string>>& sites) {
  HitTable hits;
  for (const auto& [position, name] : sites) {
    hits.names.push_back(name);
    hits.sites.push_back({position, static_cast<std::uint32_t>(hits.names.size() - 1)});
  }
  return hits;
}

}  // namespace zelmor::test_support
