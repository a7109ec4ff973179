// The movie reader on small movies made with ffmpeg: tracks, codecs, sizes, metadata without
// container bookkeeping, frame samples (with display rotation), and the files it must refuse
// without crashing, hanging or opening anything else.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stop_token>
#include <string>
#include <vector>

#include "algorithms/perceptual_hash.h"
#include "av/internal/av_backend.h"
#include "av/movie_comparator.h"
#include "av/movie_reader.h"
#include "av_fixtures.h"
#include "core/drevalon_error.h"
#include "platform/cancellation.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

std::vector<std::uint8_t> bytesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file into memory. A file that cannot be opened gives an empty vector.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // Writes raw bytes. The two overloads let a case supply either binary content or text.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Whether every sample pair looks the same by the comparator's thresholds.
bool samplesLookAlike(const MovieModel& a, const MovieModel& b) {
  // These are the same thresholds the comparator uses, so "alike" here means what a comparison
  // would call unchanged.
  if (a.frameSamples.size() != b.frameSamples.size()) return false;
  for (std::size_t i = 0; i < a.frameSamples.size(); ++i) {
    if (PerceptualHash::hammingDistance(a.frameSamples[i].dHash, b.frameSamples[i].dHash) >
            MovieComparator::kMaximumHashDistance ||
        std::fabs(a.frameSamples[i].meanLuminance - b.frameSamples[i].meanLuminance) >
            MovieComparator::kMaximumLuminanceDifference) {
      return false;
    }
  }
  return true;
}

TEST(MovieReaderTest, ReadsTracksDurationAndFiveSamples) {
  // Tracks are listed in stream order, with video first in this fixture.
  const MovieModel m = MovieReader().read(av_fixtures::movie("base.mp4"));
  EXPECT_NEAR(m.durationSeconds, 3.0, 0.1);
  ASSERT_EQ(m.tracks.size(), 2u);
  EXPECT_EQ(m.tracks[0].mediaType, "vide");
  EXPECT_EQ(m.tracks[0].codec, "avc1");
  EXPECT_EQ(m.tracks[0].width, 320);
  EXPECT_EQ(m.tracks[0].height, 240);
  EXPECT_NEAR(m.tracks[0].frameRate, 25.0, 0.01);
  EXPECT_EQ(m.tracks[1].mediaType, "soun");
  EXPECT_EQ(m.tracks[1].codec, "mp4a");
  EXPECT_EQ(m.tracks[1].width, 0);
  ASSERT_EQ(m.frameSamples.size(), 5u);
  for (const auto& s : m.frameSamples) {
    EXPECT_GT(s.meanLuminance, 0.0);
    EXPECT_LT(s.meanLuminance, 1.0);
  }
}

TEST(MovieReaderTest, BookkeepingTagsAreLeftOutSoARemuxKeepsItsMetadata) {
  const MovieModel mp4 = MovieReader().read(av_fixtures::movie("base.mp4"));
  const MovieModel mov = MovieReader().read(av_fixtures::movie("base.mov"));
  // If metadata is not empty, the failure message prints its first key. This dereference is only
  // reached when the expectation fails.
  EXPECT_TRUE(mp4.metadata.empty()) << mp4.metadata.begin()->first;
  EXPECT_EQ(mp4.metadata, mov.metadata);
  // Remuxing from MP4 to MOV keeps the tracks and the samples exactly equal, not merely alike.
  EXPECT_EQ(mp4.tracks, mov.tracks);
  EXPECT_EQ(mp4.frameSamples, mov.frameSamples);
}

TEST(MovieReaderTest, TitleTagIsTheCommonKeyTitle) {
  const MovieModel m = MovieReader().read(av_fixtures::movie("titled.mp4"));
  EXPECT_EQ(m.metadata, (std::map<std::string, std::string>{{"title", "Holiday"}}));
}

TEST(MovieReaderTest, SoundOnlyHasNoFrameSamples) {
  const MovieModel m = MovieReader().read(av_fixtures::movie("tone.mp4"));
  ASSERT_EQ(m.tracks.size(), 1u);
  EXPECT_EQ(m.tracks[0].mediaType, "soun");
  EXPECT_NEAR(m.durationSeconds, 3.0, 0.1);
  EXPECT_TRUE(m.frameSamples.empty());
}

TEST(MovieReaderTest, OtherContainersGiveTheSamePictures) {
  const MovieModel mp4 = MovieReader().read(av_fixtures::movie("base.mp4"));
  for (const char* name : {"base.mkv", "base.ts"}) {
    // Matroska and MPEG-TS decode to pictures that need not be bit-identical, so they are compared
    // by the thresholds, and duration is allowed to differ by 0.2 s.
    const MovieModel other = MovieReader().read(av_fixtures::movie(name));
    ASSERT_FALSE(other.tracks.empty()) << name;
    EXPECT_EQ(other.tracks[0].codec, "avc1") << name;
    EXPECT_EQ(other.tracks[0].width, 320) << name;
    EXPECT_NEAR(other.durationSeconds, mp4.durationSeconds, 0.2) << name;
    EXPECT_TRUE(samplesLookAlike(mp4, other)) << name;
  }
}

TEST(MovieReaderTest, DisplayRotationIsAppliedToSamplesButNotToTheSize) {
  const MovieModel turned = MovieReader().read(av_fixtures::movie("turned.mp4"));        // stored turned
  const MovieModel flagged = MovieReader().read(av_fixtures::movie("rotate-flagged.mp4"));  // shown turned
  const MovieModel plain = MovieReader().read(av_fixtures::movie("other.mp4"));
  ASSERT_EQ(flagged.tracks.size(), 1u);
  // The flagged file is stored at 320×240 and turned only by its display matrix. Its reported size
  // stays as stored, while its samples are taken after the turn.
  EXPECT_EQ(flagged.tracks[0].width, 320);
  EXPECT_EQ(flagged.tracks[0].height, 240);
  EXPECT_EQ(turned.tracks[0].width, 240);
  EXPECT_EQ(turned.tracks[0].height, 320);
  // Once the rotation is applied, the flagged file's samples match those of the file stored
  // already turned. other.mp4 is there to show the check can fail.
  EXPECT_TRUE(samplesLookAlike(turned, flagged));
  EXPECT_FALSE(samplesLookAlike(plain, flagged));
}

TEST(MovieReaderTest, MemoryAndFileReadsAgree) {
  const auto path = av_fixtures::movie("base.mp4");
  const auto bytes = bytesOf(path);
  const MovieModel fromFile = MovieReader().read(path);
  // Reads from memory, using the name to help detect the format. It must match reading from the
  // file.
  const MovieModel fromMemory = MovieReader().read(bytes, "base.mp4");
  EXPECT_EQ(fromFile.tracks, fromMemory.tracks);
  EXPECT_EQ(fromFile.frameSamples, fromMemory.frameSamples);
  EXPECT_EQ(fromFile.durationSeconds, fromMemory.durationSeconds);
}

TEST(MovieReaderTest, CancelledReadThrowsCancellation) {
  std::stop_source source;
  source.request_stop();
  // The scope makes the already-stopped token the one the reader checks, so the read stops with
  // CancellationError instead of returning a model.
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(MovieReader().read(av_fixtures::movie("base.mp4")), CancellationError);
}

// ---- Files that cannot be read --------------------------------------------------------------------

struct BadFile {
  // The name doubles as the gtest test name. The bytes are produced by a function, so a fixture is
  // only read when its case runs.
  std::string name;
  std::string fileName;
  std::function<std::vector<std::uint8_t>()> bytes;
  std::string expectedText;
};

std::vector<std::uint8_t> text(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

void PrintTo(const BadFile& f, std::ostream* os) { *os << f.name; }

// An MP4 (whose movie header follows its data) with its first track box repeated so that it
// declares `tracks` tracks. FFmpeg's writer refuses more than 1000 streams, so such a file is made
// by hand.
std::vector<std::uint8_t> withTrackRepeated(const std::vector<std::uint8_t>& mp4, int tracks) {
  // Box sizes in an MP4 are 32-bit big-endian, and the box type follows in the next four bytes.
  auto be32 = [](const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  };
  for (std::size_t at = 0; at + 8 <= mp4.size();) {
    const std::size_t size = be32(&mp4[at]);
    // A size under 8, or one running past the end, stops the walk. This includes the special sizes
    // 0 and 1.
    if (size < 8 || at + size > mp4.size()) break;
    if (std::memcmp(&mp4[at + 4], "moov", 4) == 0) {
      // Copies the moov box's children. The first trak is then found among them, and tracks − 1
      // copies are appended after the last child.
      std::vector<std::uint8_t> children(mp4.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                         mp4.begin() + static_cast<std::ptrdiff_t>(at + size));
      for (std::size_t c = 0; c + 8 <= children.size();) {
        const std::size_t childSize = be32(&children[c]);
        if (childSize < 8) break;
        if (std::memcmp(&children[c + 4], "trak", 4) == 0) {
          const std::vector<std::uint8_t> trak(children.begin() + static_cast<std::ptrdiff_t>(c),
                                               children.begin() + static_cast<std::ptrdiff_t>(c + childSize));
          // The original trak stays in place, so only tracks − 1 copies are added, for tracks
          // tracks in total.
          for (int i = 1; i < tracks; ++i) children.insert(children.end(), trak.begin(), trak.end());
          break;
        }
        c += childSize;
      }
      // The file is rebuilt as the bytes before moov, then a new moov header with the grown size,
      // then the children, then everything after moov. Since moov follows the media data, the data
      // offsets still point at the right bytes.
      std::vector<std::uint8_t> out(mp4.begin(), mp4.begin() + static_cast<std::ptrdiff_t>(at));
      const std::uint32_t moovSize = static_cast<std::uint32_t>(children.size() + 8);
      // Writes the new size big-endian, highest byte first.
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(moovSize >> shift));
      out.insert(out.end(), {'m', 'o', 'o', 'v'});
      out.insert(out.end(), children.begin(), children.end());
      out.insert(out.end(), mp4.begin() + static_cast<std::ptrdiff_t>(at + size), mp4.end());
      return out;
    }
    at += size;
  }
  throw std::runtime_error("no movie header in the fixture");
}

class UnreadableMovieTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(UnreadableMovieTest, FailsWithTheFileNameAndFFmpegsReason) {
  test_support::TempDir dir;
  const auto path = dir.path() / GetParam().fileName;
  write(path, GetParam().bytes());
  try {
    MovieReader().read(path);
    FAIL() << "read succeeded";
  } catch (const DrevalonError& e) {
    const std::string what = e.what();
    // rfind at position 0 checks that the message starts with the file name and the fixed phrase.
    // FFmpeg's reason then has to appear somewhere after it.
    EXPECT_EQ(what.rfind(GetParam().fileName + ": cannot be read as a movie: ", 0), 0u) << what;
    EXPECT_NE(what.find(GetParam().expectedText), std::string::npos) << what;
  }
}

// The random bytes use a fixed seed of 7, so every run feeds the same noise. The half-length MP4
// has lost the header that ffmpeg writes at its end. 1001 tracks is one over the stream limit. The
// two text lists carry movie file names, yet they are refused by the format detected from their
// content.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableMovieTest,
    ::testing::Values(
        BadFile{"ZeroLength", "empty.mp4", [] { return std::vector<std::uint8_t>{}; }, "Invalid data"},
        BadFile{"RandomBytes", "noise.mov",
                [] {
                  std::mt19937 random(7);
                  std::vector<std::uint8_t> b(64 * 1024);
                  for (auto& x : b) x = static_cast<std::uint8_t>(random());
                  return b;
                },
                "Invalid data"},
        BadFile{"TruncatedWithoutMoov", "cut.mp4",
                [] {
                  auto b = bytesOf(av_fixtures::movie("base.mp4"));
                  // ffmpeg writes the movie header at the end; keep only the first half.
                  b.resize(b.size() / 2);
                  return b;
                },
                "moov atom not found"},
        // FFmpeg itself says "Cannot allocate memory" here.
        BadFile{"MoreStreamsThanTheLimit", "crowded.mp4", [] { return withTrackRepeated(bytesOf(av_fixtures::movie("blip.mp4")), 1001); },
                "the file has too many streams (more than 1000)"},
        BadFile{"HLSPlaylist", "playlist.mp4",
                [] { return text("#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\n/etc/hostname\n#EXT-X-ENDLIST\n"); },
                "unsupported container format (hls)"},
        BadFile{"ConcatList", "list.mp4", [] { return text("ffconcat version 1.0\nfile '/etc/hostname'\n"); },
                "unsupported container format (concat)"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return info.param.name; });

TEST(MovieReaderTest, FolderIsRefused) {
  test_support::TempDir dir;
  const auto folder = dir.path() / "folder.mp4";
  // A folder named like a movie must still fail with DrevalonError rather than crash or hang.
  std::filesystem::create_directory(folder);
  EXPECT_THROW(MovieReader().read(folder), DrevalonError);
}

// The file a playlist names is never opened: an inotify watch on it sees nothing.
TEST(MovieReaderTest, PlaylistsNeverOpenTheFilesTheyName) {
  // secret.mp4 is a real movie, so opening it would succeed if a playlist were followed. Each list
  // names it both by absolute path and by path relative to the list's folder.
  test_support::TempDir dir;
  const auto secret = dir.path() / "secret.mp4";
  std::filesystem::copy_file(av_fixtures::movie("base.mp4"), secret);
  const std::vector<std::pair<std::string, std::string>> playlists{
      {"hls.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\n" + secret.string() + "\n#EXT-X-ENDLIST\n"},
      {"hls-relative.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\nsecret.mp4\n#EXT-X-ENDLIST\n"},
      {"concat.mp4", "ffconcat version 1.0\nfile '" + secret.string() + "'\n"},
      {"concat-relative.mov", "ffconcat version 1.0\nfile 'secret.mp4'\n"},
  };
  for (const auto& [name, content] : playlists) {
    write(dir.path() / name, content);
    // The watch is non-blocking. read() on it returns -1 at once when no open or access event was
    // queued, which is what the check below expects.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, secret.c_str(), IN_OPEN | IN_ACCESS), 0);
    EXPECT_THROW(MovieReader().read(dir.path() / name), DrevalonError) << name;
    // The event buffer is aligned for inotify_event records. Its contents are never looked at,
    // because any event at all fails the test.
    alignas(inotify_event) char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << name << " opened " << secret;
    ::close(watch);
  }
}

// Hostile files that may read or fail, but must end with a model or a clear error.
MovieModel readOrNothing(const std::filesystem::path& path) {
  try {
    // Either outcome passes. A failure must carry the reader's standard phrase, and it then gives
    // an empty model so the caller's checks run over nothing.
    return MovieReader().read(path);
  } catch (const DrevalonError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot be read as a movie"), std::string::npos);
    return MovieModel{};
  }
}

// The width and height of the first avc1 sample entry set to 65535 × 65535.
TEST(MovieReaderTest, AbsurdStoredDimensionsEndCleanly) {
  test_support::TempDir dir;
  // Four bytes past the "avc1" type plus 24 is where a visual sample entry keeps its 16-bit width
  // and height: after 6 reserved bytes, the 2-byte data reference index and 16 bytes of predefined
  // and reserved fields. All four bytes set to 0xff give 65535 × 65535.
  auto bytes = bytesOf(av_fixtures::movie("base.mp4"));
  const std::string needle = "avc1";
  auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  ASSERT_NE(it, bytes.end());
  const auto at = static_cast<std::size_t>(it - bytes.begin()) + 4 + 24;
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = 0xff;
  write(dir.path() / "huge.mp4", bytes);
  const MovieModel m = readOrNothing(dir.path() / "huge.mp4");
  // If the file does read, every sample's luminance must still be in 0–1.
  for (const auto& s : m.frameSamples) EXPECT_TRUE(s.meanLuminance >= 0 && s.meanLuminance <= 1);
}

// An MP4 whose movie header repeats its track box 10 000 times.
TEST(MovieReaderTest, TenThousandTracksEndCleanly) {
  test_support::TempDir dir;
  const auto bytes = bytesOf(av_fixtures::movie("tone.mp4"));
  // u32 and put32 read and write 32-bit big-endian box sizes.
  auto u32 = [&](std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
           std::uint32_t{bytes[at + 3]};
  };
  auto put32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  };
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    const std::uint32_t size = u32(at);
    // A size under 8 would never advance the loop, so the test stops there instead.
    ASSERT_GE(size, 8u);
    const std::string type(bytes.begin() + static_cast<long>(at) + 4, bytes.begin() + static_cast<long>(at) + 8);
    if (type != "moov") {
      out.insert(out.end(), bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + size));
    } else {
      std::vector<std::uint8_t> body;
      for (std::size_t in = at + 8; in < at + size;) {
        const std::uint32_t childSize = u32(in);
        ASSERT_GE(childSize, 8u);
        const std::string childType(bytes.begin() + static_cast<long>(in) + 4, bytes.begin() + static_cast<long>(in) + 8);
        // Every trak child inside moov is written 10 000 times. Every other child and every
        // top-level box is copied once.
        const int copies = childType == "trak" ? 10'000 : 1;
        for (int c = 0; c < copies; ++c) {
          body.insert(body.end(), bytes.begin() + static_cast<long>(in), bytes.begin() + static_cast<long>(in + childSize));
        }
        in += childSize;
      }
      // The rebuilt moov gets a fresh size of its body plus the 8-byte header.
      put32(out, static_cast<std::uint32_t>(body.size() + 8));
      out.insert(out.end(), {'m', 'o', 'o', 'v'});
      out.insert(out.end(), body.begin(), body.end());
    }
    at += size;
  }
  // The media data offsets moved with the bigger header: the samples point at wrong bytes, which is
  // one more thing the reader must survive.
  write(dir.path() / "many.mp4", out);
  const MovieModel m = readOrNothing(dir.path() / "many.mp4");
  // The model has at most 10 000 tracks; a refused file gives an empty model.
  EXPECT_LE(m.tracks.size(), 10'000u);
}

// A transport stream cut after its first four packets: hardly any duration and no picture to decode.
TEST(MovieReaderTest, TransportStreamCutShortReadsWithoutSamples) {
  test_support::TempDir dir;
  auto bytes = bytesOf(av_fixtures::movie("base.ts"));
  // 188 bytes is the MPEG-TS packet size, so four whole packets are kept.
  bytes.resize(188 * 4);
  write(dir.path() / "cut.ts", bytes);
  const MovieModel m = MovieReader().read(dir.path() / "cut.ts");
  EXPECT_LT(m.durationSeconds, 0.1);
  EXPECT_TRUE(m.frameSamples.empty());
}

}  // namespace
}  // namespace drevalon

namespace drevalon {
namespace {

// The programs do not link FFmpeg: the reader opens drevalon_av_ffmpeg.so beside them, and this
// test program reads its movies the same way.
TEST(MovieReaderBackendTest, MoviesAreReadThroughTheBackendLibrary) {
  // The weak entry is null unless the backend's code is linked into this program.
  const bool linkedIn = drevalon_av_ffmpeg_backend != nullptr;
  // drevalon_av_ffmpeg_backend is a weak symbol, so it is null when the backend's code is not
  // linked into this program.
  EXPECT_FALSE(linkedIn) << "the reader's FFmpeg code is linked into the tests";
  std::string error;
  // Loads the backend library and returns its function table, or null with the reason written into
  // error.
  const av_backend::Table* table = av_internal::loadedBackendTable(error);
  ASSERT_NE(table, nullptr) << error;
  // The table's version must match the interface this program was built against.
  EXPECT_EQ(table->version, av_backend::kInterfaceVersion);

  // The library's raw result, turned into a model by hand, is what the reader gives.
  const auto bytes = bytesOf(av_fixtures::movie("base.mp4"));
  av_backend::ReadRequest request;
  request.bytes = bytes;
  request.probeName = "base.mp4";
  av_backend::ReadOutcome outcome;
  // Reads through the table directly, bypassing MovieReader. The result is written into outcome.
  table->read(request, outcome);
  ASSERT_EQ(outcome.status, av_backend::ReadStatus::ok) << outcome.reason;
  const MovieModel model = MovieReader().read(bytes, "base.mp4");
  // The reader's tracks and duration equal the raw outcome. The five raw frames become the model's
  // five samples.
  EXPECT_EQ(outcome.tracks, model.tracks);
  EXPECT_EQ(outcome.durationSeconds, model.durationSeconds);
  ASSERT_EQ(outcome.frames.size(), 5u);
  EXPECT_EQ(model.frameSamples.size(), 5u);
}

TEST(MovieReaderBackendTest, TheBackendReportsFailuresAsPlainValues) {
  std::string error;
  const av_backend::Table* table = av_internal::loadedBackendTable(error);
  ASSERT_NE(table, nullptr) << error;
  // 4096 bytes of 0x5a match no container, so the backend must return unreadable with a reason and
  // no tracks, not throw.
  const std::vector<std::uint8_t> junk(4096, 0x5a);
  av_backend::ReadRequest request;
  request.bytes = junk;
  request.probeName = "junk.mp4";
  av_backend::ReadOutcome outcome;
  table->read(request, outcome);
  EXPECT_EQ(outcome.status, av_backend::ReadStatus::unreadable);
  EXPECT_FALSE(outcome.reason.empty());
  EXPECT_TRUE(outcome.tracks.empty());

  // A read asked to stop stops before FFmpeg sees the bytes.
  request.cancelled = [](void*) { return true; };
  table->read(request, outcome);
  EXPECT_EQ(outcome.status, av_backend::ReadStatus::cancelled);
}

}  // namespace
}  // namespace drevalon
