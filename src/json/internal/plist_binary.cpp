#include "json/internal/plist_binary.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace drevalon::plist_internal {

namespace {

constexpr std::size_t kHeaderSize = 8;   // "bplist00"
constexpr std::size_t kTrailerSize = 32;

// Object markers: the high nibble names the type, the low nibble holds a size or a count.
enum Marker : std::uint8_t {
  kSimple = 0x0,  // null 0x00, false 0x08, true 0x09, fill 0x0F
  kInteger = 0x1,
  kReal = 0x2,
  kDate = 0x3,
  kData = 0x4,
  kASCIIString = 0x5,
  kUTF16String = 0x6,
  kUID = 0x8,
  kArray = 0xA,
  kOrderedSet = 0xB,
  kSet = 0xC,
  kDictionary = 0xD,
};

bool isContainer(std::uint8_t type) {
  return type == kArray || type == kOrderedSet || type == kSet || type == kDictionary;
}

[[noreturn]] void damaged(const std::string& reason) { fail(PlistReader::Format::binary, reason); }

std::string hexByte(std::uint8_t b) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[b >> 4] + digits[b & 0xF];
}

class BinaryPlist {
 public:
  BinaryPlist(std::span<const std::uint8_t> bytes, UnsupportedValues& unsupported)
      : s_(bytes.data()), n_(bytes.size()), unsupported_(unsupported) {
    // Shared subtrees are converted once, but the tree they stand for is what every later walk
    // (equality, diff, previews) visits. Writers share leaves and, rarely, containers, which
    // keeps real trees within a few times their file size; a tree more than this much larger is
    // taken for an attack rather than data.
    weightLimit_ = std::max<std::uint64_t>(std::uint64_t{1} << 20, std::uint64_t{32} * n_);
  }

  StructuredValue read() {
    readTrailer();
    return convert(top_);
  }

 private:
  // What a finished object contributes: its value, and the size of the tree it stands for
  // (one per value plus the bytes of strings, data and keys).
  struct Converted {
    StructuredValue value;
    std::uint64_t weight = 0;
  };

  // A container whose children are being converted.
  struct Frame {
    std::uint64_t ref;
    std::uint8_t type;
    std::size_t offset;   // of the marker, for messages
    std::size_t payload;  // first reference
    std::uint64_t count;
    std::vector<std::uint64_t> childRefs;  // dictionaries: value references in field order
    std::vector<std::string> keys;         // dictionaries: keys in field order
    std::uint64_t next = 0;
    std::vector<StructuredValue> children;
    std::uint64_t weight = 1;
  };

  static constexpr std::uint64_t kUnvisited = 0;
  static constexpr std::uint64_t kOnStack = std::numeric_limits<std::uint64_t>::max();

  std::uint64_t bigEndian(std::size_t at, unsigned size) const {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i) v = (v << 8) | s_[at + i];
    return v;
  }

  void readTrailer() {
    if (std::memcmp(s_ + 6, "00", 2) != 0) {
      // The two version bytes are outside input: printable ASCII shows as itself, anything else
      // (a control byte, a lone UTF-8 byte) as \xNN, so the message stays one line of valid text.
      std::string version;
      for (std::size_t i = 6; i < 8; ++i) {
        const std::uint8_t byte = s_[i];
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
          version.push_back(static_cast<char>(byte));
        } else {
          static constexpr char kHex[] = "0123456789ABCDEF";
          version += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
        }
      }
      damaged("version \"" + version + "\" is not supported");
    }
    // Header, at least one object byte, at least one offset byte, trailer.
    if (n_ < kHeaderSize + 2 + kTrailerSize) damaged("the file is too short to hold a trailer");
    trailer_ = n_ - kTrailerSize;
    offsetSize_ = s_[trailer_ + 6];
    refSize_ = s_[trailer_ + 7];
    count_ = bigEndian(trailer_ + 8, 8);
    top_ = bigEndian(trailer_ + 16, 8);
    const std::uint64_t table = bigEndian(trailer_ + 24, 8);

    if (offsetSize_ < 1 || offsetSize_ > 8) damaged("the offset size " + std::to_string(offsetSize_) + " is not 1 to 8");
    if (refSize_ < 1 || refSize_ > 8) damaged("the reference size " + std::to_string(refSize_) + " is not 1 to 8");
    if (count_ == 0) damaged("the list holds no objects");
    if (top_ >= count_) {
      damaged("the top object " + std::to_string(top_) + " is past the last object (" + std::to_string(count_) + " objects)");
    }
    if (table <= kHeaderSize || table >= trailer_) {
      damaged("the offset table at byte " + std::to_string(table) + " lies outside the file's object area");
    }
    table_ = static_cast<std::size_t>(table);
    // Refuses counts the file cannot hold before anything is allocated for them.
    if ((trailer_ - table_) / offsetSize_ < count_) {
      damaged("the offset table of " + std::to_string(count_) + " entries runs past the end of the file");
    }
    // Every object takes at least one byte, and objects do not overlap in any list a writer
    // makes; more objects than bytes could only be many table entries naming the same bytes,
    // which would make the per-object bookkeeping below outgrow the file.
    if (count_ > table_ - kHeaderSize) {
      damaged("the offset table lists " + std::to_string(count_) + " objects, more than the object area of " +
              std::to_string(table_ - kHeaderSize) + " bytes can hold");
    }
    memo_.resize(static_cast<std::size_t>(count_));
  }

  // The byte offset of an object, checked to lie inside the object area.
  std::size_t offsetOf(std::uint64_t ref) const {
    const std::uint64_t offset = bigEndian(table_ + static_cast<std::size_t>(ref) * offsetSize_, offsetSize_);
    if (offset < kHeaderSize || offset >= table_) {
      damaged("object " + std::to_string(ref) + " starts at byte " + std::to_string(offset) +
              ", outside the object area");
    }
    return static_cast<std::size_t>(offset);
  }

  // The count of a counted object and where its payload starts, checked so that `count` units of
  // `unitSize` bytes end inside the object area.
  std::pair<std::size_t, std::uint64_t> counted(std::size_t offset, unsigned unitSize) const {
    const std::uint8_t info = s_[offset] & 0x0F;
    std::size_t payload = offset + 1;
    std::uint64_t count = info;
    if (info == 0x0F) {
      if (payload >= table_) damaged("the object at byte " + std::to_string(offset) + " ends before its length");
      const std::uint8_t lengthMarker = s_[payload];
      if ((lengthMarker >> 4) != kInteger || (lengthMarker & 0x0F) > 3) {
        damaged("the object at byte " + std::to_string(offset) + " has no valid length (" + hexByte(lengthMarker) + ")");
      }
      const unsigned size = 1u << (lengthMarker & 0x0F);
      if (table_ - (payload + 1) < size) damaged("the length of the object at byte " + std::to_string(offset) + " is cut off");
      count = bigEndian(payload + 1, size);
      payload += 1 + size;
    }
    if (count > (table_ - payload) / unitSize) {
      damaged("the object at byte " + std::to_string(offset) + " claims " + std::to_string(count) +
              " entries, more than the file holds");
    }
    return {payload, count};
  }

  std::uint64_t reference(const Frame& frame, std::uint64_t index) const {
    const std::uint64_t ref = bigEndian(frame.payload + static_cast<std::size_t>(index) * refSize_, refSize_);
    if (ref >= count_) {
      damaged("the object at byte " + std::to_string(frame.offset) + " refers to object " + std::to_string(ref) +
              ", past the last object (" + std::to_string(count_) + " objects)");
    }
    return ref;
  }

  // The fixed-size payload of `size` bytes after the marker at `offset`, checked.
  std::size_t fixed(std::size_t offset, std::size_t size) const {
    if (table_ - (offset + 1) < size) damaged("the object at byte " + std::to_string(offset) + " is cut off");
    return offset + 1;
  }

  std::string asciiString(std::size_t offset) const {
    auto [payload, count] = counted(offset, 1);
    for (std::size_t i = 0; i < count; ++i) {
      if (s_[payload + i] >= 0x80) {
        damaged("the ASCII string at byte " + std::to_string(offset) + " holds the byte " + hexByte(s_[payload + i]));
      }
    }
    return std::string(reinterpret_cast<const char*>(s_ + payload), static_cast<std::size_t>(count));
  }

  std::string utf16String(std::size_t offset) const {
    auto [payload, count] = counted(offset, 2);
    return utf16ToUTF8(std::span<const std::uint8_t>(s_ + payload, static_cast<std::size_t>(count) * 2), true);
  }

  // Converts a scalar object (anything but a container).
  Converted scalar(std::size_t offset) {
    const std::uint8_t marker = s_[offset];
    const std::uint8_t info = marker & 0x0F;
    switch (marker >> 4) {
      case kSimple:
        if (marker == 0x08 || marker == 0x09) return {StructuredValue::boolean(marker == 0x09), 1};
        if (marker == 0x00) {
          unsupported_.note("Null");
          return {StructuredValue(), 1};
        }
        break;
      case kInteger: {
        if (info > 4) break;
        const std::size_t size = std::size_t{1} << info;
        const std::size_t at = fixed(offset, size);
        __int128 value;
        if (size < 8) {
          value = static_cast<__int128>(bigEndian(at, static_cast<unsigned>(size)));  // unsigned
        } else if (size == 8) {
          value = static_cast<std::int64_t>(bigEndian(at, 8));  // signed
        } else {
          const unsigned __int128 bits =
              (static_cast<unsigned __int128>(bigEndian(at, 8)) << 64) | bigEndian(at + 8, 8);
          value = static_cast<__int128>(bits);  // signed, two's complement
        }
        return {integerNumber(value), 1};
      }
      case kReal: {
        std::optional<StructuredValue> number;
        std::string nonFinite;
        if (info == 2) {
          const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bigEndian(fixed(offset, 4), 4)));
          number = realNumber(f);
          if (!number) nonFinite = nonFiniteRealName(f);
        } else if (info == 3) {
          const double d = std::bit_cast<double>(bigEndian(fixed(offset, 8), 8));
          number = realNumber(d);
          if (!number) nonFinite = nonFiniteRealName(d);
        } else {
          break;
        }
        if (number) return {std::move(*number), 1};
        unsupported_.note(nonFinite);
        return {StructuredValue(), 1};
      }
      case kDate: {
        if (info != 3) break;
        const double seconds = std::bit_cast<double>(bigEndian(fixed(offset, 8), 8));
        if (auto date = dateFromReferenceSeconds(seconds)) return {StructuredValue::date(*date), 1};
        unsupported_.note(kDateOutOfRangeName);
        return {StructuredValue(), 1};
      }
      case kData: {
        auto [payload, count] = counted(offset, 1);
        std::vector<std::uint8_t> bytes(s_ + payload, s_ + payload + count);
        return {StructuredValue::data(std::move(bytes)), 1 + count};
      }
      case kASCIIString: {
        std::string text = asciiString(offset);
        const std::uint64_t weight = 1 + text.size();
        return {StructuredValue::string(std::move(text)), weight};
      }
      case kUTF16String: {
        std::string text = utf16String(offset);
        const std::uint64_t weight = 1 + text.size();
        return {StructuredValue::string(std::move(text)), weight};
      }
      case kUID:
        fixed(offset, std::size_t{info} + 1);
        unsupported_.note("UID");
        return {StructuredValue(), 1};
      default:
        break;
    }
    damaged("the object at byte " + std::to_string(offset) + " has the unknown marker " + hexByte(marker));
  }

  void addWeight(std::uint64_t& total, std::uint64_t weight) const {
    if (weight > weightLimit_ - std::min(total, weightLimit_)) {
      damaged("shared objects expand to a tree far larger than the file (more than " + std::to_string(weightLimit_) +
              " values and bytes)");
    }
    total += weight;
  }

  // Opens a container: reads its count and, for a dictionary, its keys in field order.
  Frame open(std::uint64_t ref, std::size_t offset) {
    Frame frame;
    frame.ref = ref;
    frame.type = s_[offset] >> 4;
    frame.offset = offset;
    const unsigned unit = frame.type == kDictionary ? 2u * refSize_ : refSize_;
    std::tie(frame.payload, frame.count) = counted(offset, unit);
    if (frame.type == kSet) unsupported_.note("Set");
    if (frame.type == kOrderedSet) unsupported_.note("OrderedSet");
    if (frame.type != kDictionary) {
      frame.children.reserve(static_cast<std::size_t>(frame.count));
      return frame;
    }

    std::vector<std::string> keys;
    keys.reserve(static_cast<std::size_t>(frame.count));
    bool allStrings = true;
    for (std::uint64_t i = 0; i < frame.count; ++i) {
      const std::uint64_t keyRef = reference(frame, i);
      const std::size_t keyOffset = offsetOf(keyRef);
      const std::uint8_t keyType = s_[keyOffset] >> 4;
      if (isContainer(keyType)) {
        damaged("the dictionary at byte " + std::to_string(offset) + " has a container as a key");
      }
      if (keyType == kASCIIString || keyType == kUTF16String) {
        // Checked before decoding, so a long key shared by many entries cannot be decoded
        // again and again past the bound.
        const std::uint64_t length = counted(keyOffset, keyType == kUTF16String ? 2 : 1).second;
        addWeight(frame.weight, length);
        keys.push_back(keyType == kASCIIString ? asciiString(keyOffset) : utf16String(keyOffset));
      } else {
        // A key of another kind is still decoded (a damaged one is a decoding error), but the
        // dictionary then has no place in the tree.
        if (allStrings) unsupported_.note("Dictionary");
        allStrings = false;
        if (memo_[keyRef].weight == kUnvisited) memo_[keyRef] = scalar(keyOffset);
        keys.emplace_back();
      }
    }

    std::vector<std::uint64_t> valueRefs(static_cast<std::size_t>(frame.count));
    for (std::uint64_t i = 0; i < frame.count; ++i) valueRefs[i] = reference(frame, frame.count + i);
    if (allStrings) {
      // Values are converted in field order, which decides which unsupported value is named.
      const std::vector<std::size_t> order = dictionaryOrder(keys);
      frame.keys.reserve(order.size());
      frame.childRefs.reserve(order.size());
      for (std::size_t i : order) {
        frame.keys.push_back(std::move(keys[i]));
        frame.childRefs.push_back(valueRefs[i]);
      }
    } else {
      frame.childRefs = std::move(valueRefs);
    }
    frame.children.reserve(frame.childRefs.size());
    return frame;
  }

  StructuredValue close(Frame& frame) {
    if (frame.type != kDictionary) return StructuredValue::array(std::move(frame.children));
    if (frame.keys.size() != frame.children.size()) return StructuredValue();  // unsupported, noted
    std::vector<StructuredValue::Field> fields;
    fields.reserve(frame.children.size());
    for (std::size_t i = 0; i < frame.children.size(); ++i) {
      fields.emplace_back(std::move(frame.keys[i]), std::move(frame.children[i]));
    }
    return StructuredValue::object(std::move(fields));
  }

  StructuredValue convert(std::uint64_t root) {
    std::vector<Frame> stack;
    std::optional<Converted> finished;

    // Visits one object: a converted value, or a container pushed for its children.
    auto visit = [&](std::uint64_t ref) -> std::optional<Converted> {
      Converted& memo = memo_[ref];
      if (memo.weight == kOnStack) damaged("object " + std::to_string(ref) + " contains itself");
      if (memo.weight != kUnvisited) return memo;
      const std::size_t offset = offsetOf(ref);
      if (isContainer(s_[offset] >> 4)) {
        stack.push_back(open(ref, offset));
        memo.weight = kOnStack;
        return std::nullopt;
      }
      memo = scalar(offset);
      return memo;
    };

    finished = visit(root);
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const std::uint64_t total = frame.type == kDictionary ? frame.childRefs.size() : frame.count;
      if (frame.next < total) {
        const std::uint64_t index = frame.next++;
        const std::uint64_t ref = frame.type == kDictionary ? frame.childRefs[index] : reference(frame, index);
        if (std::optional<Converted> child = visit(ref)) {
          addWeight(frame.weight, child->weight);
          frame.children.push_back(std::move(child->value));
        }
        continue;
      }
      Converted done{close(frame), frame.weight};
      memo_[frame.ref] = done;
      stack.pop_back();
      if (stack.empty()) {
        finished = std::move(done);
      } else {
        addWeight(stack.back().weight, done.weight);
        stack.back().children.push_back(std::move(done.value));
      }
    }
    return std::move(finished->value);
  }

  const std::uint8_t* s_;
  std::size_t n_;
  UnsupportedValues& unsupported_;
  std::uint64_t weightLimit_ = 0;

  std::size_t trailer_ = 0;
  std::size_t table_ = 0;
  unsigned offsetSize_ = 0;
  unsigned refSize_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t top_ = 0;
  // Per object: unvisited (weight 0), on the conversion stack, or converted.
  std::vector<Converted> memo_;
};

}  // namespace

StructuredValue readBinaryPlist(std::span<const std::uint8_t> bytes, UnsupportedValues& unsupported) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), "bplist", 6) != 0) {
    damaged("the file does not start with \"bplist00\"");
  }
  return BinaryPlist(bytes, unsupported).read();
}

}  // namespace drevalon::plist_internal
