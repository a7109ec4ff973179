// Drawings that name files outside themselves, for the tests of the engine's SVG decoding and of
// the window's previews. Every file they name lies in the test's folder, which is also the
// working folder while they are decoded, and is a FIFO, but for one ordinary red picture: opening
// a FIFO to read waits for a writer, so a decode that opens one does not end by itself. The test
// looks for a reader at the FIFOs while the decode runs, however long it takes on a busy machine:
// one found is a FIFO opened, and is let go on so that the test fails rather than hangs.
//
//   svg_test::Folder folder;                       // the FIFOs, red.png, and the working folder
//   for (const svg_test::Case& c : svg_test::hostileCases(folder.path())) {
//     EXPECT_TRUE(folder.endsAlone([&] { decode(c.svg); })) << c.name;
//   }
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include "test_support/hang_bound.h"
#include "test_support/temp_dir.h"

namespace drevalon::svg_test {

// A 64 x 48 drawing with a blue background; whatever it names would be drawn over all of it.
// `prologue` comes before the root element.
inline std::string drawing(const std::string& inside = "", const std::string& prologue = "") {
  return prologue +
         "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"64\" "
         "height=\"48\"><rect width=\"64\" height=\"48\" fill=\"#3366cc\"/>" +
         inside + "</svg>\n";
}

// An <image> over the whole drawing, naming `href` in `attribute` (SVG 2 writes a plain "href").
inline std::string image(const std::string& href, const std::string& attribute = "xlink:href") {
  return "<image width=\"64\" height=\"48\" " + attribute + "=\"" + href + "\"/>";
}

// A rectangle over the whole drawing filled by gradient g1, which inherits its stops, of `colour`,
// from g0 through `attribute`.
inline std::string inheritedGradient(const std::string& colour, const std::string& attribute) {
  return "<defs><linearGradient id=\"g0\"><stop offset=\"0\" stop-color=\"" + colour +
         "\"/><stop offset=\"1\" stop-color=\"" + colour + "\"/></linearGradient><linearGradient id=\"g1\" " +
         attribute + "=\"#g0\"/></defs><rect width=\"64\" height=\"48\" fill=\"url(#g1)\"/>";
}

inline std::string base64(const std::string& bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

inline std::string styleSheet(const std::string& href) {
  return "<?xml-stylesheet type=\"text/css\" href=\"" + href + "\"?>\n";
}

// A small picture of one colour, encoded as `format`.
inline std::string picture(QColor color, const char* format = "png") {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

struct Case {
  std::string name;
  std::string svg;
  std::string sameAs = {};  // the earlier case it draws exactly like, if any
  // Whether what it names is a picture of a type other than its address declares, which librsvg's
  // loader refuses: the drawing is then not drawn (no picture, or a refusal that says so).
  bool pictureNotDrawn = false;

  // Whether the two draw the same picture.
  bool drawsLike(const Case& other) const {
    return (sameAs.empty() ? name : sameAs) == (other.sameAs.empty() ? other.name : other.sameAs);
  }
};

// The FIFOs the hostile drawings name, in the folder; the relative ones are found there because it
// is the working folder.
inline const std::vector<std::string>& fifoNames() {
  static const std::vector<std::string> names = {"inner.fifo", "relative.fifo", "labelled.fifo", "sheet.fifo",
                                                 "top.fifo",   "#name",         "Data:x.png"};
  return names;
}

// Drawings that must decode exactly as drawing() does, opening nothing (or, those whose picture is
// not drawn, not be drawn at all).
inline std::vector<Case> hostileCases(const std::filesystem::path& folder) {
  const std::string in = folder.string() + "/";
  const auto nested = [](const std::string& svg) { return "data:image/svg+xml;base64," + base64(svg); };
  return {
      {"a nested SVG naming a FIFO", drawing(image(nested(drawing(image(in + "inner.fifo")))))},
      {"a nested SVG naming an ordinary picture", drawing(image(nested(drawing(image(in + "red.png")))))},
      {"a nested SVG naming a FIFO in the working folder", drawing(image(nested(drawing(image("relative.fifo")))))},
      {"a nested SVG with a style-sheet instruction", drawing(image(nested(drawing("", styleSheet(in + "sheet.fifo")))))},
      {"an SVG in an address that says PNG", drawing(image("data:image/png;base64," + base64(drawing(image(in + "labelled.fifo"))))),
       {}, true},
      {"an SVG after the last \"base64,\" of a plain address",
       drawing(image("data:text/plain,base64," + base64(drawing(image(in + "inner.fifo"))))), {}, true},
      {"an SVG in an address in capitals", drawing(image("DATA:IMAGE/SVG+XML;BASE64," + base64(drawing(image(in + "inner.fifo")))))},
      {"#name", drawing(image("#name"))},
      {"#name of an element", drawing("<rect id=\"name\" width=\"1\" height=\"1\" fill=\"#3366cc\"/>" + image("#name"))},
      {"Data: not in lower case", drawing(image("Data:x.png"))},
      {"a style-sheet instruction", drawing("", styleSheet(in + "top.fifo"))},
      {"a path to an ordinary picture", drawing(image(in + "red.png"))},
      {"a plain href: a path to a FIFO", drawing(image(in + "inner.fifo", "href"))},
      {"a plain href: a FIFO in the working folder", drawing(image("relative.fifo", "href"))},
      {"a plain href: a path to an ordinary picture", drawing(image(in + "red.png", "href"))},
      {"a plain href: #name", drawing(image("#name", "href"))},
      {"a plain href: Data: not in lower case", drawing(image("Data:x.png", "href"))},
      {"a plain href: a nested SVG naming a FIFO by a plain href",
       drawing(image(nested(drawing(image(in + "inner.fifo", "href"))), "href"))},
      {"an xlink:href naming a FIFO wins over a plain href's inline picture",
       drawing("<image width=\"64\" height=\"48\" xlink:href=\"" + in + "inner.fifo\" href=\"data:image/png;base64," +
               base64(picture(Qt::red)) + "\"/>")},
  };
}

// Drawings whose inline pictures and inner references are drawn: each differs from drawing() and
// from every other one here but the one it names as drawn the same.
inline std::vector<Case> drawnCases() {
  const std::string red = picture(Qt::red);
  std::string percent;
  for (unsigned char c : red) {
    static const char* const kHex = "0123456789ABCDEF";
    percent += {'%', kHex[c >> 4], kHex[c & 15]};
  }
  return {
      {"red PNG", drawing(image("data:image/png;base64," + base64(red)))},
      {"green PNG", drawing(image("data:image/png;base64," + base64(picture(Qt::green))))},
      {"DATA:", drawing(image("DATA:image/png;BASE64," + base64(red))), "red PNG"},
      {"percent-encoded", drawing(image("data:image/png," + percent)), "red PNG"},
      {"yellow JPEG", drawing(image("data:image/jpeg;base64," + base64(picture(Qt::yellow, "jpeg"))))},
      {"white rectangle by use", drawing("<defs><rect id=\"r\" width=\"30\" height=\"30\" fill=\"#ffffff\"/></defs>"
                                         "<use xlink:href=\"#r\"/>")},
      {"red PNG by a plain href", drawing(image("data:image/png;base64," + base64(red), "href")), "red PNG"},
      {"blue PNG by a plain href", drawing(image("data:image/png;base64," + base64(picture(Qt::blue)), "href"))},
      {"red PNG by an xlink href of another prefix",
       drawing("<image xmlns:l=\"http://www.w3.org/1999/xlink\" width=\"64\" height=\"48\" l:href=\"data:image/png;base64," +
               base64(red) + "\"/>"),
       "red PNG"},
      {"green PNG by xlink:href, which wins over a plain href's red",
       drawing("<image width=\"64\" height=\"48\" href=\"data:image/png;base64," + base64(red) +
               "\" xlink:href=\"data:image/png;base64," + base64(picture(Qt::green)) + "\"/>"),
       "green PNG"},
      {"red gradient inherited by xlink:href", drawing(inheritedGradient("#dd1100", "xlink:href"))},
      {"red gradient inherited by a plain href", drawing(inheritedGradient("#dd1100", "href")),
       "red gradient inherited by xlink:href"},
      {"blue gradient inherited by a plain href", drawing(inheritedGradient("#1100dd", "href"))},
      {"white rectangle by use with a plain href",
       drawing("<defs><rect id=\"r\" width=\"30\" height=\"30\" fill=\"#ffffff\"/></defs><use href=\"#r\"/>"),
       "white rectangle by use"},
  };
}

// A temporary folder holding the FIFOs and red.png, and the working folder while it lives.
class Folder {
 public:
  Folder() : previous_(std::filesystem::current_path()) {
    for (const std::string& name : fifoNames()) {
      if (::mkfifo((dir_.path() / name).c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    }
    std::ofstream(dir_.path() / "red.png", std::ios::binary) << picture(Qt::red);
    std::filesystem::current_path(dir_.path());
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }

  // Opens and closes the writing end of every FIFO: a reader waiting in its open goes on, and
  // reads an end of file.
  void release() const {
    for (const std::string& name : fifoNames()) {
      const int fd = ::open((dir_.path() / name).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }

  // Whether a reader opened one of the FIFOs, or waits in its open: opening the writing end without
  // waiting succeeds only then. That reader goes on, and reads an end of file.
  bool opened() const {
    bool any = false;
    for (const std::string& name : fifoNames()) {
      const int fd = ::open((dir_.path() / name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        any = true;
        ::close(fd);
      }
    }
    return any;
  }

  // Runs `work` on a thread: true when it ended by itself without opening a FIFO. A FIFO it waits
  // on is seen at once, and let go; should it still not end within `bound`, it is taken to hang, and
  // the FIFOs are released until it ends.
  bool endsAlone(const std::function<void()>& work,
                 std::chrono::milliseconds bound = test_support::kHangBound) const {
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool alone = true;
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      if (opened()) alone = false;
      if (std::chrono::steady_clock::now() > deadline) {
        alone = false;
        release();
      }
    }
    thread.join();
    done.get();  // what `work` threw
    return alone;
  }

 private:
  test_support::TempDir dir_;
  std::filesystem::path previous_;
};

// Draws every hostile case with `draw` (a drawing's text to a picture that compares with ==) and
// expects each to end by itself, drawn as drawing() is.
template <class Draw>
void expectDrawnAlone(const Folder& folder, const Draw& draw) {
  const auto plain = draw(drawing());
  for (const Case& c : hostileCases(folder.path())) {
    decltype(draw(c.svg)) drawn{};
    std::string refusal;
    EXPECT_TRUE(folder.endsAlone([&] {
      try {
        drawn = draw(c.svg);
      } catch (const std::exception& e) {
        refusal = e.what();
      }
    })) << c.name << ": a named FIFO was opened";
    if (c.pictureNotDrawn && (!refusal.empty() || drawn == decltype(drawn){})) {
      if (!refusal.empty()) {
        EXPECT_EQ(refusal.rfind("The drawing could not be drawn in full: a picture it holds could not be drawn", 0), 0u)
            << c.name << ": " << refusal;
      }
      continue;
    }
    EXPECT_EQ(refusal, "") << c.name;
    EXPECT_TRUE(drawn == plain) << c.name << ": drawn with what it names";
  }
}

// Draws every case of drawnCases() with `draw`: each differs from drawing(), and two are the same
// picture exactly when they draw alike.
template <class Draw>
void expectDrawnWithTheirPictures(const Draw& draw) {
  const std::vector<Case> cases = drawnCases();
  const auto plain = draw(drawing());
  std::vector<std::decay_t<decltype(plain)>> pictures;
  for (const Case& c : cases) {
    pictures.push_back(draw(c.svg));
    EXPECT_FALSE(pictures.back() == plain) << c.name << ": drawn without its picture";
    for (std::size_t earlier = 0; earlier + 1 < pictures.size(); ++earlier) {
      EXPECT_EQ(pictures.back() == pictures[earlier], c.drawsLike(cases[earlier])) << c.name << " / " << cases[earlier].name;
    }
  }
}

}  // namespace drevalon::svg_test
