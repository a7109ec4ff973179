// Small property-list fixtures made in code: a binary-list assembler that writes any object
// layout (including damaged and hostile ones), a writer of a StructuredValue tree as a binary
// list, and the XML and OpenStep spellings used by the reader and comparator tests.
//
//   test_support::BinaryPlistAssembler bp;
//   auto a = bp.add(bplist_object::ascii("a"));
//   bp.top = bp.add(bplist_object::array({a, a}));
//   std::vector<std::uint8_t> bytes = bp.bytes();
#pragma once

#include <bit>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "structured/structured_value.h"
#include "test_support/byte_patterns.h"

namespace drevalon::test_support {

using Bytes = std::vector<std::uint8_t>;

inline void appendBigEndian(Bytes& out, std::uint64_t value, unsigned size) {
  for (unsigned i = size; i-- > 0;) out.push_back(i >= 8 ? 0 : static_cast<std::uint8_t>(value >> (8 * i)));
}

namespace bplist_object {

// The marker with a count: in the low nibble when it fits, else 0xF and an integer object.
inline Bytes counted(std::uint8_t type, std::uint64_t count) {
  Bytes out;
  if (count < 15) {
    out.push_back(static_cast<std::uint8_t>(type << 4 | count));
  } else {
    out.push_back(static_cast<std::uint8_t>(type << 4 | 0x0F));
    out.push_back(0x13);
    appendBigEndian(out, count, 8);
  }
  return out;
}

inline Bytes boolean(bool v) { return {static_cast<std::uint8_t>(v ? 0x09 : 0x08)}; }
inline Bytes null() { return {0x00}; }
// An integer stored in 2^sizeLog2 bytes (1, 2, 4, 8 bytes).
inline Bytes integer(std::int64_t v, unsigned sizeLog2 = 3) {
  Bytes out{static_cast<std::uint8_t>(0x10 | sizeLog2)};
  appendBigEndian(out, static_cast<std::uint64_t>(v), 1u << sizeLog2);
  return out;
}
inline Bytes integer128(std::uint64_t high, std::uint64_t low) {
  Bytes out{0x14};
  appendBigEndian(out, high, 8);
  appendBigEndian(out, low, 8);
  return out;
}
inline Bytes real(double v) {
  Bytes out{0x23};
  appendBigEndian(out, std::bit_cast<std::uint64_t>(v), 8);
  return out;
}
inline Bytes real32(float v) {
  Bytes out{0x22};
  appendBigEndian(out, std::bit_cast<std::uint32_t>(v), 4);
  return out;
}
// Seconds since 2001-01-01T00:00:00Z.
inline Bytes date(double seconds) {
  Bytes out{0x33};
  appendBigEndian(out, std::bit_cast<std::uint64_t>(seconds), 8);
  return out;
}
inline Bytes data(const Bytes& bytes) {
  Bytes out = counted(0x4, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}
inline Bytes ascii(std::string_view text) {
  Bytes out = counted(0x5, text.size());
  out.insert(out.end(), text.begin(), text.end());
  return out;
}
inline Bytes utf16(std::u16string_view text) {
  Bytes out = counted(0x6, text.size());
  for (char16_t u : text) appendBigEndian(out, u, 2);
  return out;
}
inline Bytes uid(std::uint8_t v) { return {0x80, v}; }

inline Bytes references(std::uint8_t type, const std::vector<std::uint64_t>& refs, unsigned refSize,
                        std::uint64_t count) {
  Bytes out = counted(type, count);
  for (std::uint64_t r : refs) appendBigEndian(out, r, refSize);
  return out;
}
inline Bytes array(const std::vector<std::uint64_t>& refs, unsigned refSize = 1) {
  return references(0xA, refs, refSize, refs.size());
}
inline Bytes set(const std::vector<std::uint64_t>& refs, unsigned refSize = 1) {
  return references(0xC, refs, refSize, refs.size());
}
inline Bytes dict(const std::vector<std::uint64_t>& keys, const std::vector<std::uint64_t>& values,
                  unsigned refSize = 1) {
  std::vector<std::uint64_t> refs = keys;
  refs.insert(refs.end(), values.begin(), values.end());
  return references(0xD, refs, refSize, keys.size());
}

}  // namespace bplist_object

// Lays objects out after the header, then the offset table and the trailer. Every trailer field
// can be overridden to make damaged lists.
struct BinaryPlistAssembler {
  std::vector<Bytes> objects;
  unsigned offsetSize = 2;
  unsigned refSize = 1;
  std::uint64_t top = 0;
  std::optional<std::uint64_t> objectCount;        // default: objects.size()
  std::optional<std::uint64_t> offsetTableOffset;  // default: where the table is written
  std::vector<std::pair<std::size_t, std::uint64_t>> offsetOverrides;  // (object, offset)
  std::string header = "bplist00";

  std::uint64_t add(Bytes object) {
    objects.push_back(std::move(object));
    return objects.size() - 1;
  }

  Bytes bytes() const {
    Bytes out(header.begin(), header.end());
    std::vector<std::uint64_t> offsets;
    for (const Bytes& o : objects) {
      offsets.push_back(out.size());
      out.insert(out.end(), o.begin(), o.end());
    }
    for (auto [index, offset] : offsetOverrides) offsets[index] = offset;
    const std::uint64_t table = out.size();
    for (std::uint64_t o : offsets) appendBigEndian(out, o, offsetSize);
    for (int i = 0; i < 6; ++i) out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(offsetSize));
    out.push_back(static_cast<std::uint8_t>(refSize));
    appendBigEndian(out, objectCount.value_or(objects.size()), 8);
    appendBigEndian(out, top, 8);
    appendBigEndian(out, offsetTableOffset.value_or(table), 8);
    return out;
  }
};

// Writes a tree as a binary list, one object per value (no sharing). Numbers whose raw text
// holds a point or an exponent become reals, others 8-byte integers; dates are written as
// seconds since 2001. Null has no binary form here.
class BinaryPlistWriter {
 public:
  static Bytes write(const StructuredValue& root) {
    BinaryPlistAssembler assembler;
    assembler.refSize = 2;
    assembler.offsetSize = 4;
    assembler.top = add(assembler, root);
    return assembler.bytes();
  }

 private:
  static std::uint64_t add(BinaryPlistAssembler& a, const StructuredValue& v) {
    using Kind = StructuredValue::Kind;
    const std::uint64_t index = a.add({});
    Bytes object;
    switch (v.kind()) {
      case Kind::boolean:
        object = bplist_object::boolean(*v.boolValue());
        break;
      case Kind::number: {
        const std::string raw(*v.raw());
        if (raw.find_first_of(".eE") != std::string::npos) {
          object = bplist_object::real(std::stod(raw));
        } else {
          object = bplist_object::integer(std::stoll(raw));
        }
        break;
      }
      case Kind::string: {
        const std::string_view text = *v.stringValue();
        bool ascii = true;
        for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) {
          object = bplist_object::ascii(text);
        } else {
          object = bplist_object::utf16(utf16Of(text));
        }
        break;
      }
      case Kind::date: {
        const auto since = v.dateValue()->time_since_epoch();
        const double seconds = std::chrono::duration<double>(since).count() - 978307200.0;
        object = bplist_object::date(seconds);
        break;
      }
      case Kind::data: {
        auto span = *v.dataValue();
        object = bplist_object::data(Bytes(span.begin(), span.end()));
        break;
      }
      case Kind::array: {
        std::vector<std::uint64_t> refs;
        const auto items = *v.items();  // keep the span, not the temporary optional
        for (const StructuredValue& item : items) refs.push_back(add(a, item));
        object = bplist_object::array(refs, a.refSize);
        break;
      }
      case Kind::object: {
        std::vector<std::uint64_t> keys, values;
        const auto fields = *v.fields();
        for (const StructuredValue::Field& f : fields) {
          keys.push_back(add(a, StructuredValue::string(f.key())));
          values.push_back(add(a, f.value()));
        }
        object = bplist_object::dict(keys, values, a.refSize);
        break;
      }
      case Kind::null:
        object = bplist_object::null();
        break;
    }
    a.objects[index] = std::move(object);
    return index;
  }

  // UTF-8 to UTF-16 for the non-ASCII strings of fixtures (valid input only).
  static std::u16string utf16Of(std::string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
      const auto c = static_cast<unsigned char>(text[i]);
      char32_t cp;
      std::size_t len;
      if (c < 0x80) { cp = c; len = 1; }
      else if (c < 0xE0) { cp = c & 0x1F; len = 2; }
      else if (c < 0xF0) { cp = c & 0x0F; len = 3; }
      else { cp = c & 0x07; len = 4; }
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      i += len;
      if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        out.push_back(static_cast<char16_t>(cp));
      }
    }
    return out;
  }
};

inline constexpr std::string_view kXMLPrologue =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

// An XML property list around a body of value elements.
inline std::string xmlPlist(std::string_view body) {
  return std::string(kXMLPrologue) + "<plist version=\"1.0\">\n" + std::string(body) + "\n</plist>\n";
}

}  // namespace drevalon::test_support
