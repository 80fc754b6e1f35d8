// EN 13757-3 secondary addresses, and the masks a master selects meters
// with. A mask has the address's four fields with wildcards in them: F for
// any digit of the identification number, FF for any byte of the rest (each
// of the manufacturer code's two bytes on its own, the version, the medium).
// Its wire form, the eight bytes of a selection telegram, is its fields
// themselves, least significant byte first.
//
// In text both are the 16 hex digits other M-Bus tools print and take, in
// wire order: the identification number's eight digits as read, then the
// manufacturer code's two bytes as they travel (low byte first: 0x2EC4 is
// C42E), the version and the medium ("12345678C42E0104").
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::scan {

struct SecondaryAddress {
  std::uint32_t identification = 0;  // 8 BCD digits: 12345678 is 0x12345678
  std::uint16_t manufacturer = 0;    // three letters, 5 bits each (meter_description.h)
  std::uint8_t version = 0;
  std::uint8_t medium = 0;

  auto operator<=>(const SecondaryAddress&) const = default;
};

std::string AddressText(const SecondaryAddress& address);
// The identification number's eight digits: "00001234".
std::string IdentificationText(std::uint32_t identification);

class SecondaryMask {
 public:
  static constexpr int kDigits = 8;  // of the identification number
  static constexpr unsigned kAnyDigit = 0xF;
  static constexpr std::uint16_t kAnyManufacturer = 0xFFFF;
  static constexpr std::uint8_t kAnyByte = 0xFF;
  // The manufacturer code's bytes, by their place on the wire.
  enum class ManufacturerByte { kLow = 0, kHigh = 1 };

  // Every meter.
  SecondaryMask() = default;
  // The one address.
  static SecondaryMask Exactly(const SecondaryAddress& address);
  // 16 hex digits in wire order, either case. The identification number's
  // digits are 0 to 9 or F; the other bytes take any hex value, FF standing
  // for any.
  // None, with why in *error, for anything else.
  static std::optional<SecondaryMask> Parse(std::string_view text, std::string* error);

  std::string Text() const;
  std::array<std::uint8_t, 8> WireBytes() const;
  bool Matches(const SecondaryAddress& address) const;
  // No wildcard left: it names one address.
  bool IsExact() const;

  // Digit `index` of the identification number (0 the least significant),
  // kAnyDigit when open.
  unsigned Digit(int index) const;
  SecondaryMask WithDigit(int index, unsigned value) const;
  std::uint16_t manufacturer() const { return fields_.manufacturer; }
  std::uint8_t ManufacturerByteOf(ManufacturerByte which) const;
  SecondaryMask WithManufacturerByte(ManufacturerByte which, std::uint8_t value) const;
  // How many of its 16 hex digits are open: F digits of the number, and two
  // for each FF byte.
  int OpenDigits() const;
  std::uint8_t version() const { return fields_.version; }
  std::uint8_t medium() const { return fields_.medium; }
  SecondaryMask WithManufacturer(std::uint16_t code) const;
  SecondaryMask WithVersion(std::uint8_t version) const;
  SecondaryMask WithMedium(std::uint8_t medium) const;

  bool operator==(const SecondaryMask&) const = default;

 private:
  explicit SecondaryMask(const SecondaryAddress& fields) : fields_(fields) {}

  SecondaryAddress fields_{0xFFFFFFFFu, kAnyManufacturer, kAnyByte, kAnyByte};
};

}  // namespace kv::scan
