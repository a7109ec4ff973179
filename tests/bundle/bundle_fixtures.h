// Fixtures of the bundle tests, made in code: Info.plist texts (XML and binary), Mach-O heads,
// .app folders in a temporary directory and .ipa archives through the tests' ZIP writer.
//
//   auto plist = bundle_test::xmlPlist({{"CFBundleIdentifier", "com.example.demo"}});
//   bundle_test::AppSpec spec;  spec.version = "1.1";  spec.localizations = {"en", "de"};
//   std::filesystem::path app = bundle_test::makeApp(dir.path() / "Demo.app", spec);
//   std::filesystem::path flat = bundle_test::makeFlatApp(dir.path() / "iOS" / "Demo.app", spec);
//   std::filesystem::path ipa = bundle_test::makeIPA(dir.path() / "Demo.ipa", spec);
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/zip_writer.h"

namespace drevalon::bundle_test {

inline constexpr std::uint32_t kX86_64 = 0x01000007;
inline constexpr std::uint32_t kArm64 = 0x0100000C;

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string escapeXML(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

// An XML property list whose root dictionary maps each key to a string; `rawEntries` are added
// as they stand (for values that are not strings).
inline std::string xmlPlist(const std::vector<std::pair<std::string, std::string>>& strings,
                            const std::string& rawEntries = "") {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n";
  for (const auto& [key, value] : strings) {
    out += "  <key>" + escapeXML(key) + "</key><string>" + escapeXML(value) + "</string>\n";
  }
  out += rawEntries;
  out += "</dict>\n</plist>\n";
  return out;
}

// A binary property list ("bplist00") whose root dictionary maps ASCII keys to ASCII strings
// (fewer than 15 entries, strings shorter than 256 bytes, the whole list shorter than 64 KiB).
inline std::string binaryPlist(const std::vector<std::pair<std::string, std::string>>& strings) {
  std::string out = "bplist00";
  std::vector<std::size_t> offsets;
  const std::size_t n = strings.size();
  // Object 0 is the dictionary; keys are 1..n, values n+1..2n.
  offsets.push_back(out.size());
  out += static_cast<char>(0xD0 | n);
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(1 + i);
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(1 + n + i);
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [key, value] : strings) {
      const std::string& s = pass == 0 ? key : value;
      offsets.push_back(out.size());
      if (s.size() < 15) {
        out += static_cast<char>(0x50 | s.size());
      } else {
        out += static_cast<char>(0x5F);
        out += static_cast<char>(0x10);  // a one-byte integer holds the length
        out += static_cast<char>(s.size());
      }
      out += s;
    }
  }
  const std::size_t offsetTable = out.size();
  for (std::size_t offset : offsets) {
    out += static_cast<char>(offset >> 8);
    out += static_cast<char>(offset & 0xFF);
  }
  std::string trailer(32, '\0');
  trailer[6] = 2;  // offset size
  trailer[7] = 1;  // reference size
  trailer[15] = static_cast<char>(offsets.size());
  trailer[30] = static_cast<char>(offsetTable >> 8);
  trailer[31] = static_cast<char>(offsetTable & 0xFF);
  return out + trailer;
}

inline void put32BE(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}
inline void put32LE(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift <= 24; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// A universal header announcing `count` records (the number of CPU types when absent), followed
// by one 20-byte record per CPU type with the given slice offsets and sizes.
inline std::string fatHead(const std::vector<std::uint32_t>& cpus, std::optional<std::uint32_t> count = std::nullopt,
                           std::vector<std::pair<std::uint32_t, std::uint32_t>> slices = {}) {
  std::string out("\xCA\xFE\xBA\xBE", 4);
  put32BE(out, count.value_or(static_cast<std::uint32_t>(cpus.size())));
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    const auto slice = i < slices.size() ? slices[i] : std::pair<std::uint32_t, std::uint32_t>{4096u * (1u + i), 4096u};
    put32BE(out, cpus[i]);
    put32BE(out, 0);  // subtype
    put32BE(out, slice.first);
    put32BE(out, slice.second);
    put32BE(out, 12);  // alignment
  }
  return out;
}

// A thin little-endian 64-bit Mach-O head.
inline std::string thinHead(std::uint32_t cpu) {
  std::string out("\xCF\xFA\xED\xFE", 4);
  put32LE(out, cpu);
  out += std::string(24, '\0');
  return out;
}

struct AppSpec {
  std::string identifier = "com.example.demo";
  std::string version = "1.0";
  std::string build = "10";
  std::string executable = "Demo";
  std::string executableBytes = fatHead({kX86_64, kArm64}) + std::string(200, 'x');
  std::vector<std::string> localizations = {"en"};
  std::vector<std::string> frameworks;
  // Relative to the app's resource folder (Contents/Resources in a folder, the app root in an .ipa).
  std::map<std::string, std::string> resources = {{"icon.png", "PNG-bytes"}};
};

inline std::string infoPlistOf(const AppSpec& spec) {
  return xmlPlist({{"CFBundleIdentifier", spec.identifier},
                   {"CFBundleShortVersionString", spec.version},
                   {"CFBundleVersion", spec.build},
                   {"CFBundleExecutable", spec.executable},
                   {"LSMinimumSystemVersion", "12.0"}});
}

// A macOS-layout app folder.
inline std::filesystem::path makeApp(const std::filesystem::path& app, const AppSpec& spec) {
  const auto contents = app / "Contents";
  writeFile(contents / "Info.plist", infoPlistOf(spec));
  writeFile(contents / "MacOS" / spec.executable, spec.executableBytes);
  for (const auto& language : spec.localizations) {
    writeFile(contents / "Resources" / (language + ".lproj") / "Localizable.strings", "\"hello\" = \"" + language + "\";");
  }
  for (const auto& framework : spec.frameworks) {
    writeFile(contents / "Frameworks" / framework / "Versions" / "A" / "Kit", "framework binary");
  }
  for (const auto& [path, bytes] : spec.resources) writeFile(contents / "Resources" / path, bytes);
  return app;
}

// An iOS-layout app folder: everything at its top, the executable beside the Info.plist.
inline std::filesystem::path makeFlatApp(const std::filesystem::path& app, const AppSpec& spec) {
  writeFile(app / "Info.plist", infoPlistOf(spec));
  writeFile(app / spec.executable, spec.executableBytes);
  for (const auto& language : spec.localizations) {
    writeFile(app / (language + ".lproj") / "Localizable.strings", "\"hello\" = \"" + language + "\";");
  }
  for (const auto& [path, bytes] : spec.resources) writeFile(app / path, bytes);
  return app;
}

// The entries of an .ipa of `spec` (flat layout under Payload/Demo.app/), for a writer.
inline void addIPAEntries(test_zip::Writer& zip, const AppSpec& spec, const std::string& root = "Payload/Demo.app/") {
  zip.add("Payload/", "");
  zip.add(root, "");
  zip.add(root + "Info.plist", infoPlistOf(spec), {.deflate = true});
  zip.add(root + spec.executable, spec.executableBytes, {.deflate = true});
  for (const auto& language : spec.localizations) {
    zip.add(root + language + ".lproj/Localizable.strings", "\"hello\" = \"" + language + "\";");
  }
  for (const auto& framework : spec.frameworks) zip.add(root + "Frameworks/" + framework + "/Kit", "framework binary");
  for (const auto& [path, bytes] : spec.resources) zip.add(root + path, bytes);
}

inline std::filesystem::path makeIPA(const std::filesystem::path& path, const AppSpec& spec) {
  test_zip::Writer zip;
  addIPAEntries(zip, spec);
  std::filesystem::create_directories(path.parent_path());
  return zip.writeTo(path);
}

// Turns a finished archive (no comment) whose end record says 0xFFFF entries into a ZIP64 one
// declaring `count` entries: the ZIP64 end record and its locator go before the classic record.
inline std::vector<std::uint8_t> withZip64Count(std::vector<std::uint8_t> bytes, std::uint64_t count) {
  const std::size_t end = bytes.size() - 22;
  auto le = [&](std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
    return v;
  };
  const std::uint64_t directorySize = le(end + 12, 4);
  const std::uint64_t directoryOffset = le(end + 16, 4);
  std::vector<std::uint8_t> extra;
  auto put = [&](std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) extra.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(0x06064b50, 4);
  put(44, 8);  // size of the rest of the record
  put(45, 2);
  put(45, 2);
  put(0, 4);
  put(0, 4);
  put(count, 8);
  put(count, 8);
  put(directorySize, 8);
  put(directoryOffset, 8);
  put(0x07064b50, 4);
  put(0, 4);
  put(end, 8);  // where the ZIP64 end record starts
  put(1, 4);
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(end), extra.begin(), extra.end());
  return bytes;
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace drevalon::bundle_test
