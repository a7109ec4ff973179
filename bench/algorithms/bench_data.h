// Deterministic test data for the algorithm benchmarks: text lines, edited copies, long paragraphs.
//
// Everything comes from a fixed-seed generator, so every run (and every machine) measures the same
// inputs.
//
//   auto lines = bench::makeLines(100000, 1);
//   auto edited = bench::editLines(lines, 0.01, 2);   // 1 % of the lines replaced, inserted or deleted
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace drevalon::bench {

// A vocabulary of pseudo-words, a few hundred frequent ones and a long tail, like natural text.
inline const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = [] {
    std::mt19937_64 rng(12345);
    const std::string letters = "etaoinshrdlcumwfgypbvkjxqz";
    std::vector<std::string> v;
    for (int i = 0; i < 20000; ++i) {
      std::string w;
      const int length = 2 + static_cast<int>(rng() % 9);
      for (int k = 0; k < length; ++k) w += letters[std::min<std::size_t>(rng() % 26, rng() % 26)];
      v.push_back(w);
    }
    return v;
  }();
  return words;
}

// A word drawn with a Zipf-like bias toward the start of the vocabulary.
inline const std::string& randomWord(std::mt19937_64& rng) {
  const auto& v = vocabulary();
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double x = u(rng);
  return v[static_cast<std::size_t>(x * x * x * static_cast<double>(v.size() - 1))];
}

// One line of prose or code-like text, 20 to 100 characters.
inline std::string randomLine(std::mt19937_64& rng, std::uint64_t serial) {
  std::string line;
  if (rng() % 4 == 0) line.append(static_cast<std::size_t>(2 * (rng() % 4)), ' ');
  const std::size_t target = 20 + rng() % 80;
  while (line.size() < target) {
    line += randomWord(rng);
    const auto p = rng() % 12;
    line += p == 0 ? ", " : p == 1 ? "; " : p == 2 ? "(" : " ";
  }
  // A number keeps most lines unique, as most lines of real files are.
  if (rng() % 8 != 0) line += std::to_string(serial);
  return line;
}

inline std::vector<std::string> makeLines(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) lines.push_back(randomLine(rng, i));
  return lines;
}

// A copy with `fraction` of the positions edited, scattered: a third replaced, a third deleted, a
// third with a new line inserted before them.
inline std::vector<std::string> editLines(const std::vector<std::string>& lines, double fraction, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::string> out;
  out.reserve(lines.size() + lines.size() / 50);
  std::uint64_t serial = 1u << 30;
  for (const std::string& line : lines) {
    if (u(rng) >= fraction) {
      out.push_back(line);
      continue;
    }
    switch (rng() % 3) {
      case 0:
        out.push_back(randomLine(rng, serial++));
        break;
      case 1:
        break;
      default:
        out.push_back(randomLine(rng, serial++));
        out.push_back(line);
        break;
    }
  }
  return out;
}

// One paragraph of about `bytes` bytes: words, spaces and punctuation, no line break.
inline std::string makeParagraph(std::size_t bytes, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string text;
  text.reserve(bytes + 16);
  while (text.size() < bytes) {
    text += randomWord(rng);
    const auto p = rng() % 16;
    text += p == 0 ? ". " : p == 1 ? ", " : " ";
  }
  return text;
}

}  // namespace drevalon::bench
