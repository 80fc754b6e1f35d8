// Reading a fuzz input front to back as little-endian fields, and writing
// the same layout for the seed corpus. A read past the end yields zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace kv::fuzz {

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  template <typename T>
  T Take() {
    static_assert(std::is_integral_v<T>);
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      const std::uint8_t byte = at_ < bytes_.size() ? bytes_[at_++] : 0;
      value = static_cast<std::make_unsigned_t<T>>(value | (std::make_unsigned_t<T>{byte} << (8 * i)));
    }
    return static_cast<T>(value);
  }

  // `count` bytes, fewer when the input ends first.
  std::span<const std::uint8_t> Bytes(std::size_t count) {
    const std::size_t n = count < left() ? count : left();
    const auto part = bytes_.subspan(at_, n);
    at_ += n;
    return part;
  }

  // The rest of the input as a text, up to its first zero byte.
  std::string RestAsText() {
    const auto rest = Bytes(left());
    const auto* begin = reinterpret_cast<const char*>(rest.data());
    return std::string(begin, strnlen(begin, rest.size()));
  }

  std::size_t left() const { return bytes_.size() - at_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

class ByteWriter {
 public:
  template <typename T>
  void Put(T value) {
    static_assert(std::is_integral_v<T>);
    const auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
  }
  void PutBytes(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  void PutText(const std::string& text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace kv::fuzz
