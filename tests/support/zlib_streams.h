#pragma once

#include <zlib.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelmor::test_support {

// `data` deflated by zlib: window_bits 31 makes a gzip member, -15 a raw
// deflate stream.
inline std::string zlib_deflate(const std::string& data, int level, int window_bits,
                                int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, strategy) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// One gzip member made by zlib.
inline std::string zlib_gzip(const std::string& data, int level, int strategy = Z_DEFAULT_STRATEGY) {
  return zlib_deflate(data, level, 31, strategy);
}

// zlib's reading of a gzip stream of members back to back: the bytes, or
// nothing where zlib finds the data corrupt or cut short.
inline std::optional<std::string> zlib_gunzip(const std::string& stream) {
  if (stream.empty()) return std::nullopt;
  z_stream z{};
  if (inflateInit2(&z, 31) != Z_OK) throw std::runtime_error("inflateInit2");
  std::string out;
  std::vector<char> buffer(1 << 15);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = static_cast<uInt>(buffer.size());
    const int status = ::inflate(&z, Z_NO_FLUSH);  // not zelmor::inflate, the namespace
    out.append(buffer.data(), buffer.size() - z.avail_out);
    if (status == Z_STREAM_END) {
      if (z.avail_in == 0) break;
      inflateReset(&z);
      continue;
    }
    if (status != Z_OK && !(status == Z_BUF_ERROR && z.avail_out == 0)) {
      inflateEnd(&z);
      return std::nullopt;
    }
  }
  inflateEnd(&z);
  return out;
}

}  // namespace zelmor::test_support
