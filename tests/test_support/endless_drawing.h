// A small SVG file on which librsvg would work for hours: 4096 x 4096 of turbulence blurred with a
// deviation of 200, drawn 256 times through nested <use>. For the tests of what ends a drawing.
#pragma once

#include <string>

namespace drevalon::test_support {

inline std::string endlessDrawing() {
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"4096\" "
      "height=\"4096\"><defs><filter id=\"f\" x=\"0\" y=\"0\" width=\"1\" height=\"1\"><feTurbulence "
      "baseFrequency=\"0.01\" numOctaves=\"8\"/><feGaussianBlur stdDeviation=\"200\"/></filter><rect id=\"a0\" "
      "width=\"4096\" height=\"4096\" filter=\"url(#f)\"/>";
  for (int level = 1; level <= 8; ++level) {
    svg += "<g id=\"a" + std::to_string(level) + "\"><use xlink:href=\"#a" + std::to_string(level - 1) +
           "\"/><use xlink:href=\"#a" + std::to_string(level - 1) + "\"/></g>";
  }
  return svg + "</defs><use xlink:href=\"#a8\"/></svg>";
}

}  // namespace drevalon::test_support
