/*
 * Decodes the value bytes of one record into text and, where they form a number, into a decimal.
 * DecodeRecordValue chooses a reader by the data field, and for variable-length values by the LVAR
 * byte; the integer reader then follows the form in the value information to tell numbers from
 * dates, flags and letter codes. The walker calls DataFieldSize or ReadLvar first to cut out the
 * bytes, so the readers take the length of their span as given. Unusual input shows in the notes
 * or in a missing number, not as an error.
 */
#include "tools/records/record_value.h"

#include <bit>
#include <cmath>
#include <cstdio>

namespace kv::records {

namespace {

std::uint64_t LittleEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t raw = 0;
  // The least significant byte comes first on the line, so the loop starts at the last one: 39 30
  // becomes 0x3039, which is 12345.
  for (std::size_t i = bytes.size(); i-- > 0;) raw = raw << 8 | bytes[i];
  return raw;
}

// Type B: two's complement of the field's width.
std::int64_t SignedValue(std::span<const std::uint8_t> bytes) {
  const std::uint64_t raw = LittleEndian(bytes);
  const unsigned bits = 8 * static_cast<unsigned>(bytes.size());
  // At full width the cast alone gives the signed value, and no sign bit has to be extended.
  if (bits >= 64) return static_cast<std::int64_t>(raw);
  // Needs at least one byte, since bits - 1 would wrap for an empty span. The integer fields have
  // 1 to 8 bytes in DataFieldSize.
  const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
  // Flipping the sign bit and subtracting it extends the sign: for the single byte FE, 0xFE ^ 0x80
  // is 126, and 126 - 128 is -2.
  return static_cast<std::int64_t>((raw ^ sign) - sign);
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  char hex[4];
  for (std::uint8_t byte : bytes) {
    std::snprintf(hex, sizeof hex, text.empty() ? "%02X" : " %02X", byte);
    text += hex;
  }
  return text;
}

// Flags as one hexadecimal number, most significant digit first.
std::string BitsText(std::span<const std::uint8_t> bytes) {
  std::string text = "0x";
  char hex[3];
  for (std::size_t i = bytes.size(); i-- > 0;) {
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    text += hex;
  }
  return text;
}

// BCD digits, least significant byte first on the line. With `signDigit`
// (type A) a most significant digit F makes the value negative.
void ReadBcd(std::span<const std::uint8_t> bytes, bool signDigit, bool negative, const ValueInformation& information,
             RecordValue& value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  for (std::size_t i = bytes.size(); i-- > 0;) {
    digits += kDigits[bytes[i] >> 4];
    digits += kDigits[bytes[i] & 0x0F];
  }
  // The F is a sign, not a digit, and becomes 0 so that the digit check below accepts the rest.
  // Bytes 45 23 F1 give "F12345", then "012345", and end as -12345.
  if (signDigit && !digits.empty() && digits[0] == 'F') {
    negative = true;
    digits[0] = '0';
  }
  // Runs after the sign digit is replaced, so an F anywhere else counts as invalid. The text keeps
  // the letters and leading zeros as sent, and the number stays unset.
  if (digits.find_first_not_of("0123456789") != std::string::npos) {
    value.text = (negative ? "-" : "") + digits;
    value.notes.push_back("invalid BCD digit");
    return;
  }
  // Leading zeros are dropped. When nothing else is left, be it all zeros or a value without
  // bytes, the number is "0".
  const std::size_t first = digits.find_first_not_of('0');
  Decimal decimal;
  decimal.negative = negative;
  decimal.digits = first == std::string::npos ? "0" : digits.substr(first);
  // Digits of another form, such as flags, keep their plain value because a power of ten has no
  // meaning for them.
  if (information.form == ValueForm::kNumber) decimal = Scaled(decimal, information.scale);
  value.text = DecimalText(decimal);
  value.number = decimal;
}

// Years of the two-digit fields: 81 to 99 are 19xx, the rest 20xx, unless
// the hundred-year bits of a type F value say otherwise.
int FullYear(unsigned year, unsigned hundredYear) {
  // The bits count hundreds from 1900: 1 with year 5 gives 2005. Zero cannot be told from bits
  // that were not set, so it falls through to the two-digit rule.
  if (hundredYear != 0) return static_cast<int>(1900 + 100 * hundredYear + year);
  return static_cast<int>(year <= 80 ? 2000 + year : 1900 + year);
}

// The seven year bits are split around day and month: the low three sit on top of the day byte,
// the high four on top of the month byte. FF 2C gives 7 | (2 << 3), which is 23.
unsigned YearField(std::uint8_t low, std::uint8_t high) { return ((low >> 5) & 0x07) | ((high >> 4) << 3); }

// Formats with fewer than six fields leave the trailing arguments unused, which printf formatting
// allows, so one helper serves dates with and without a time.
std::string Printed(const char* format, int a, int b, int c, int d = 0, int e = 0, int f = 0) {
  char text[48];
  std::snprintf(text, sizeof text, format, a, b, c, d, e, f);
  return text;
}

// The year field has seven bits; the standard's years are 0 to 99.
std::string YearNote(unsigned year) {
  std::string note = "year field ";
  note += std::to_string(year);
  note += " above 99";
  return note;
}

// A date whose fields are all zero is none (meters send it for a date that
// was never set); one with month or day out of range is no date either.
void DateNote(unsigned year, unsigned month, unsigned day, RecordValue& value) {
  if (year == 0 && month == 0 && day == 0) {
    value.notes.push_back("no date");
  } else if (month == 0 || month > 12 || day == 0) {
    // The day comes from a five-bit field and cannot exceed 31, so only zero is tested for it. The
    // printed text stays beside the note.
    value.notes.push_back("invalid date");
  }
}

// Types G (2 bytes), J (3), F (4) and I (6); false for another size.
bool ReadTimePoint(std::span<const std::uint8_t> b, RecordValue& value) {
  switch (b.size()) {
    case 2: {  // type G, date
      const unsigned year = YearField(b[0], b[1]);
      // FF 2C reads as day 31, month 12 and year 23, and prints as "2023-12-31".
      value.text = Printed("%04d-%02d-%02d", FullYear(year, 0), b[1] & 0x0F, b[0] & 0x1F);
      DateNote(year, b[1] & 0x0Fu, b[0] & 0x1Fu, value);
      if (year > 99) value.notes.push_back(YearNote(year));
      return true;
    }
    case 3:  // type J, time of day
      // Seconds come first on the line and hours last; the masks strip the bits above each field.
      value.text = Printed("%02d:%02d:%02d", b[2] & 0x1F, b[1] & 0x3F, b[0] & 0x3F);
      return true;
    case 4: {  // type F, date and time
      const unsigned year = YearField(b[2], b[3]);
      // Bits 5 and 6 of the hour byte are the hundred-year bits. 1E 0C FF 2C has them clear and
      // prints as "2023-12-31 12:30".
      value.text = Printed("%04d-%02d-%02d %02d:%02d", FullYear(year, (b[1] >> 5) & 0x03), b[3] & 0x0F, b[2] & 0x1F,
                           b[1] & 0x1F, b[0] & 0x3F);
      DateNote(year, b[3] & 0x0Fu, b[2] & 0x1Fu, value);
      if ((b[0] & 0x80) != 0) value.notes.push_back("time invalid");
      if ((b[1] & 0x80) != 0) value.notes.push_back("summer time");
      if (year > 99) value.notes.push_back(YearNote(year));
      return true;
    }
    case 6: {  // type I, date and time with seconds
      // The seconds byte in front moves each field of type F one byte further, so day and month
      // are at 3 and 4 here.
      const unsigned year = YearField(b[3], b[4]);
      value.text = Printed("%04d-%02d-%02d %02d:%02d:%02d", FullYear(year, 0), b[4] & 0x0F, b[3] & 0x1F, b[2] & 0x1F,
                           b[1] & 0x3F, b[0] & 0x3F);
      DateNote(year, b[4] & 0x0Fu, b[3] & 0x1Fu, value);
      return true;
    }
    default:
      return false;
  }
}

void ReadInteger(std::span<const std::uint8_t> bytes, const ValueInformation& information, RecordValue& value) {
  switch (information.form) {
    case ValueForm::kTimePoint:
      if (ReadTimePoint(bytes, value)) return;
      // An unexpected size is noted and then read as a plain integer below, so the bytes still
      // show up as a number.
      value.notes.push_back("a time point of " + std::to_string(bytes.size()) + " bytes");
      break;
    case ValueForm::kBits:
      value.text = BitsText(bytes);
      return;
    case ValueForm::kManufacturerCode:
      // Three letters of five bits each, counted from '@', with the first letter in the highest
      // bits: 43 04 is 0x0443, whose groups 1, 2 and 3 spell "ABC". Another size is read as an
      // integer.
      if (bytes.size() == 2) {
        const auto code = static_cast<unsigned>(LittleEndian(bytes));
        value.text = {static_cast<char>('@' + ((code >> 10) & 0x1F)), static_cast<char>('@' + ((code >> 5) & 0x1F)),
                      static_cast<char>('@' + (code & 0x1F))};
        return;
      }
      break;
    case ValueForm::kNumber:
      break;
  }
  const Decimal decimal = Scaled(IntegerDecimal(SignedValue(bytes)), information.scale);
  value.text = DecimalText(decimal);
  value.number = decimal;
}

void ReadReal(std::span<const std::uint8_t> bytes, const ValueInformation& information, RecordValue& value) {
  const float real = std::bit_cast<float>(static_cast<std::uint32_t>(LittleEndian(bytes)));
  // Infinity and NaN have no decimal digits to scale, so they get a text but no number.
  if (!std::isfinite(real)) {
    value.text = FloatText(real);
    return;
  }
  const Decimal decimal = Scaled(ShortestDecimal(real), information.scale);
  value.text = DecimalText(decimal);
  value.number = decimal;
}

// The characters of a text value, in reading order: the line carries the
// last character first. Bytes outside printable ASCII, and the quote and
// backslash that would make the quoted form ambiguous, are shown as \xNN.
std::string TextValue(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::size_t i = bytes.size(); i-- > 0;) {
    const std::uint8_t c = bytes[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text;
}

}  // namespace

std::size_t DataFieldSize(DataField field) {
  // Indexed by the DIF's low four bits, so the order must follow DataField: 0xC (BCD 8) takes 4
  // bytes, two digits in each. The entry for kVariable is 0 because the walker takes that size
  // from the LVAR byte.
  static constexpr std::uint8_t kSizes[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, 0, 6, 0};
  return kSizes[static_cast<unsigned>(field) & 0x0F];
}

VariableLength ReadLvar(std::uint8_t lvar) {
  // Up to 0xBF the byte is itself the count of characters, and 0 is a valid empty text.
  if (lvar <= 0xBF) return {VariableKind::kText, lvar};
  // The size counts bytes, not digits: C3 announces 3 bytes, which ReadBcd turns into six digits.
  if (lvar >= 0xC0 && lvar <= 0xC9) return {VariableKind::kPositiveBcd, static_cast<std::size_t>(lvar - 0xC0)};
  if (lvar >= 0xD0 && lvar <= 0xD9) return {VariableKind::kNegativeBcd, static_cast<std::size_t>(lvar - 0xD0)};
  if (lvar >= 0xE0 && lvar <= 0xEF) return {VariableKind::kBinary, static_cast<std::size_t>(lvar - 0xE0)};
  // The length grows in steps of four bytes here: F0 gives 4 * 4 = 16 and F4 gives 4 * 8 = 32.
  if (lvar >= 0xF0 && lvar <= 0xF4) return {VariableKind::kBinary, static_cast<std::size_t>(4 * (lvar - 0xEC))};
  if (lvar == 0xF5) return {VariableKind::kBinary, 48};
  if (lvar == 0xF6) return {VariableKind::kBinary, 64};
  // The gaps between the ranges and everything above F6 are reserved. Size 0 says nothing about
  // their length, so a caller has to check the kind.
  return {};
}

RecordValue DecodeRecordValue(DataField field, std::optional<std::uint8_t> lvar, std::span<const std::uint8_t> bytes,
                              const ValueInformation& information) {
  RecordValue value;
  switch (field) {
    case DataField::kNone:
      value.notes.push_back("no data");
      break;
    case DataField::kSelection:
      value.notes.push_back("selection for readout");
      break;
    case DataField::kInt8:
    case DataField::kInt16:
    case DataField::kInt24:
    case DataField::kInt32:
    case DataField::kInt48:
    case DataField::kInt64:
      ReadInteger(bytes, information, value);
      break;
    case DataField::kReal32:
      ReadReal(bytes, information, value);
      break;
    case DataField::kBcd2:
    case DataField::kBcd4:
    case DataField::kBcd6:
    case DataField::kBcd8:
    case DataField::kBcd12:
      // Only the fixed BCD fields carry a sign digit. For variable-length BCD the sign comes from
      // the LVAR range, and a leading F there is an invalid digit.
      ReadBcd(bytes, true, false, information, value);
      break;
    case DataField::kVariable:
      // A missing LVAR is treated as 0xFF, which ReadLvar calls reserved, so the bytes are shown
      // in hexadecimal without an interpretation.
      switch (ReadLvar(lvar.value_or(0xFF)).kind) {
        case VariableKind::kText:
          value.text = TextValue(bytes);
          value.quoted = true;
          break;
        case VariableKind::kPositiveBcd:
          ReadBcd(bytes, false, false, information, value);
          break;
        case VariableKind::kNegativeBcd:
          ReadBcd(bytes, false, true, information, value);
          break;
        case VariableKind::kBinary:
          value.text = HexBytes(bytes);
          value.notes.push_back("binary");
          break;
        case VariableKind::kReserved:
          value.text = HexBytes(bytes);
          break;
      }
      break;
    case DataField::kSpecial:
      value.text = HexBytes(bytes);
      break;
  }
  return value;
}

}  // namespace kv::records
