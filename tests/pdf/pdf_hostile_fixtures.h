// Small PDFs whose one page asks for far more work than it is worth, written in code for the
// reader's and comparator's tests: each crosses one limit of the page walk (pdf_page_work.h), and
// a well-behaved page of the same kind stays under it.
//
//   std::vector<std::uint8_t> pdf = pdf_hostile::onePage(pdf_hostile::nestedForms(10, 10));
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdf/pdf_test_writer.h"

namespace drevalon::pdf_hostile {

// A page: its content stream and the extra objects it refers to (numbered from 5 on; objects 1 to
// 4 are the catalog, the page tree, the page and its content). `resources` is the page's
// /Resources dictionary, `contentFilter` the content stream's /Filter entry ("" for none).
struct Page {
  std::string content;
  std::string resources = "<< >>";
  std::string contentFilter;
  std::vector<std::string> objects;  // object 5, 6, ...
  // Further content streams run after the first, numbered after `objects`.
  std::vector<std::string> moreContent;

  Page withContentPrefix(const std::string& prefix) const {
    Page p = *this;
    p.content = prefix + p.content;
    return p;
  }
};

inline std::string deflated(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), 9) != Z_OK) {
    throw std::runtime_error("deflate failed");
  }
  out.resize(size);
  return out;
}

inline std::string stream(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

inline std::vector<std::uint8_t> onePage(const Page& page) {
  std::string contents = "4 0 R";
  for (std::size_t i = 0; i < page.moreContent.size(); ++i) {
    contents += " " + std::to_string(5 + page.objects.size() + i) + " 0 R";
  }
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [" + contents + "] /Resources " +
          page.resources + " >>",
      stream(page.contentFilter.empty() ? "" : "/Filter " + page.contentFilter, page.content)};
  objects.insert(objects.end(), page.objects.begin(), page.objects.end());
  for (const std::string& more : page.moreContent) objects.push_back(stream("", more));
  return pdf_test::assemblePDF(objects, "%PDF-1.4\n", "/Root 1 0 R");
}

// `count` saved graphics states, never restored, then a line of text.
inline Page savedStates(int count) {
  Page p;
  p.content.reserve(static_cast<std::size_t>(count) * 2 + 64);
  for (int i = 0; i < count; ++i) p.content += "q\n";
  p.content += "BT /F1 12 Tf 72 720 Td (deep) Tj ET\n";
  p.resources = "<< /Font << /F1 5 0 R >> >>";
  p.objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  return p;
}

// Forms nested `depth` deep, each drawing the one below `fanOut` times; the innermost fills a
// rectangle.
inline Page nestedForms(int depth, int fanOut) {
  Page p;
  p.content = "/X0 Do\n";
  p.resources = "<< /XObject << /X0 5 0 R >> >>";
  for (int level = 0; level < depth; ++level) {
    const int self = 5 + level;
    std::string body;
    if (level + 1 < depth) {
      for (int i = 0; i < fanOut; ++i) body += "/X Do\n";
      p.objects.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /X " +
                                     std::to_string(self + 1) + " 0 R >> >>",
                                 body));
    } else {
      p.objects.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", "0 0 10 10 re f\n"));
    }
  }
  return p;
}

// `rectangle` ("x y w h", the whole page by default) filled with a tiling pattern whose cell is
// `step` points wide and high. With `selfPainting` the cell fills itself with the same pattern.
inline Page tilingPattern(double step, bool selfPainting = false, const std::string& rectangle = "0 0 612 792") {
  Page p;
  p.content = "/Pattern cs /P0 scn " + rectangle + " re f\n";
  p.resources = "<< /Pattern << /P0 5 0 R >> >>";
  const std::string cell = selfPainting ? "/Pattern cs /P0 scn 0 0 1 1 re f\n" : "0 0 0.5 0.5 re f\n";
  char steps[64];
  std::snprintf(steps, sizeof steps, "/XStep %g /YStep %g", step, step);
  p.objects.push_back(stream(std::string("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] ") +
                                 steps + (selfPainting ? " /Resources << /Pattern << /P0 5 0 R >> >>" : " /Resources << >>"),
                             cell));
  return p;
}

// The tiling pattern of tilingPattern(step) set as the fill colour in the page's first content
// stream and filled over the page elsewhere: in a second content stream, or in a form drawn while
// the pattern is set (a form fills with the colour its caller left).
inline Page tilingPatternFilledElsewhere(double step, bool inForm) {
  Page p = tilingPattern(step);
  p.content = "/Pattern cs /P0 scn\n";
  if (inForm) {
    p.content += "/Fm0 Do\n";
    p.resources = "<< /Pattern << /P0 5 0 R >> /XObject << /Fm0 6 0 R >> >>";
    p.objects.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", "0 0 612 792 re f\n"));
  } else {
    p.moreContent.push_back("0 0 612 792 re f\n");
  }
  return p;
}

// A line of text over `page`: poppler reads the page by its text then.
inline Page withText(Page p) {
  p.content += "BT /F1 12 Tf 72 720 Td (Caption) Tj ET\n";
  const std::size_t font = 5 + p.objects.size();
  p.resources.insert(p.resources.rfind(">>"), "/Font << /F1 " + std::to_string(font) + " 0 R >> ");
  p.objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  return p;
}

// `bytes` of noise after the layout of a mesh shading painted over the page: a free-form triangle
// mesh (type 4), or a Coons patch mesh (type 6), of 8-bit coordinates, colours and flags.
inline Page noiseMesh(int type, std::size_t bytes) {
  std::string data(bytes, '\0');
  std::uint32_t x = 12345;
  for (char& c : data) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  Page p;
  p.content = "/Sh0 sh\n";
  p.resources = "<< /Shading << /Sh0 5 0 R >> >>";
  p.objects.push_back(stream("/ShadingType " + std::to_string(type) +
                                 " /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
                                 "/Decode [0 612 0 792 0 1 0 1 0 1]",
                             data));
  return p;
}

// A smooth lattice mesh (type 5) of `side` x `side` vertices over the page, grey from black at the
// bottom to white at the top: what a real gradient mesh looks like.
inline Page smoothMesh(int side) {
  std::string data;
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      data += static_cast<char>(column * 255 / (side - 1));
      data += static_cast<char>(row * 255 / (side - 1));
      data += static_cast<char>(row * 255 / (side - 1));
    }
  }
  Page p;
  p.content = "/Sh0 sh\n";
  p.resources = "<< /Shading << /Sh0 5 0 R >> >>";
  p.objects.push_back(stream("/ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                             "/VerticesPerRow " + std::to_string(side) + " /Decode [0 612 0 792 0 1]",
                             data));
  return p;
}

// An axial shading whose sampled function declares `samples` samples.
inline Page sampledShading(std::int64_t samples) {
  Page p;
  p.content = "/Sh0 sh\n";
  p.resources = "<< /Shading << /Sh0 5 0 R >> >>";
  p.objects.push_back("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 612 0] /Function 6 0 R >>");
  p.objects.push_back(stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 8 /Size [" +
                                 std::to_string(samples) + "]",
                             std::string(256, '\x80')));
  return p;
}

// A one-bit picture that declares `width` × `height` pixels; its data is a few bytes of CCITT
// fax code, whatever it would decode to.
inline Page hugePicture(std::int64_t width, std::int64_t height) {
  Page p;
  p.content = "q 612 0 0 792 0 0 cm /Im0 Do Q\n";
  p.resources = "<< /XObject << /Im0 5 0 R >> >>";
  p.objects.push_back(stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                                 std::to_string(height) +
                                 " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                                 "/DecodeParms << /K -1 /Columns " +
                                 std::to_string(width) + " /Rows " + std::to_string(height) + " >>",
                             std::string(64, '\0')));
  return p;
}

// The same picture under a line of text: the page is read by its text, which needs no drawing.
inline Page hugePictureWithText(std::int64_t width, std::int64_t height) {
  Page p = hugePicture(width, height);
  p.content += "BT /F1 12 Tf 72 720 Td (Caption) Tj ET\n";
  p.resources = "<< /XObject << /Im0 5 0 R >> /Font << /F1 6 0 R >> >>";
  p.objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  return p;
}

// A content stream of `bytes` spaces and one filled rectangle, deflated twice.
inline Page inflatingContent(std::size_t bytes) {
  Page p;
  p.content = deflated(deflated(std::string(bytes, ' ') + "0 0 10 10 re f\n"));
  p.contentFilter = "[/FlateDecode /FlateDecode]";
  return p;
}

}  // namespace drevalon::pdf_hostile
