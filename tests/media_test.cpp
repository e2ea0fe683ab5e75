// Music, pictures, volume, system facts and the drawing canvas, headless: the dummy audio driver
// runs the real decoder; no sound card is needed.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/canvas.h"
#include "platform/media/image.h"
#include "platform/media/music.h"
#include "platform/media/system.h"
#include "platform/media/volume.h"
#include "forged_pictures.h"
#include "peak_memory.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Made once per process through a function-local static. The directory is named after the process
// id, so two test processes never share one. Anything left from an earlier run with the same id is
// removed first; later calls return the same path without touching the disk.
fs::path scratchDir() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("media_test_" + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Every file a test writes goes under the one scratch directory. Names with spaces or UTF-8
// characters pass through unchanged.
std::string scratch(const std::string& name) { return (scratchDir() / name).string(); }

// Writes little-endian, low byte first, as the WAV header expects; e.g. 0x1234 gives 0x34 then
// 0x12.
void put16(std::vector<std::uint8_t>& b, unsigned v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
// Two put16 calls, low half first, so a 32-bit field such as 36 + dataSize also lands in
// little-endian order.
void put32(std::vector<std::uint8_t>& b, unsigned v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// The sample count is seconds times rate, truncated: 1.0 s at 22050 Hz gives 22050 samples. An
// amplitude of 8000 keeps the wave well inside the signed 16-bit range.
std::vector<short> tone(double seconds, double freq, int rate) {
  std::vector<short> s(size_t(seconds * rate));
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = short(8000 * std::sin(2 * M_PI * freq * double(i) / rate));
  return s;
}

// A mono 16-bit PCM WAV file of a sine tone.
std::string makeWav(const std::string& name, double seconds, double freq = 440) {
  // Builds the 44-byte PCM header. The RIFF size counts everything after its own 8 bytes, that is
  // 36 header bytes plus the samples.
  const int rate = 22050;
  const std::vector<short> s = tone(seconds, freq, rate);
  std::vector<std::uint8_t> b;
  const unsigned dataSize = unsigned(s.size() * 2);
  for (char c : std::string("RIFF")) b.push_back(std::uint8_t(c));
  put32(b, 36 + dataSize);
  for (char c : std::string("WAVEfmt ")) b.push_back(std::uint8_t(c));
  // The fmt chunk is 16 bytes: format 1, one channel, the rate, a byte rate of rate * 2, a block
  // of 2 bytes and 16 bits per sample. These values agree with mono 16-bit samples.
  put32(b, 16);
  put16(b, 1);
  put16(b, 1);
  put32(b, rate);
  put32(b, rate * 2);
  put16(b, 2);
  put16(b, 16);
  for (char c : std::string("data")) b.push_back(std::uint8_t(c));
  put32(b, dataSize);
  // Negative samples go out as their two's-complement bit pattern through the uint16_t cast.
  for (short v : s) put16(b, std::uint16_t(v));
  const std::string path = scratch(name);
  // A failed write is recorded as a test failure, but the path is still returned.
  EXPECT_TRUE(image::writeFile(path, b));
  return path;
}

// An MP3 made with the LAME shared library when the machine has it (it is
// loaded at run time: there is no build dependency on it).
std::string makeMp3(const std::string& name, double seconds) {
  // Loaded by soname at run time. Without the library the function returns an empty path, and the
  // MP3 test turns that into a skip.
  void* lib = dlopen("libmp3lame.so.0", RTLD_NOW);
  if (!lib) return "";
  using Init = void* (*)();
  using SetInt = int (*)(void*, int);
  using Params = int (*)(void*);
  using Encode = int (*)(void*, const short*, const short*, int, unsigned char*, int);
  using Flush = int (*)(void*, unsigned char*, int);
  // Each entry point is looked up by name and cast to the signature declared above. If any one is
  // missing, the result is again an empty path.
  auto init = reinterpret_cast<Init>(dlsym(lib, "lame_init"));
  auto channels = reinterpret_cast<SetInt>(dlsym(lib, "lame_set_num_channels"));
  auto rate = reinterpret_cast<SetInt>(dlsym(lib, "lame_set_in_samplerate"));
  auto mode = reinterpret_cast<SetInt>(dlsym(lib, "lame_set_mode"));
  auto params = reinterpret_cast<Params>(dlsym(lib, "lame_init_params"));
  auto encode = reinterpret_cast<Encode>(dlsym(lib, "lame_encode_buffer"));
  auto flush = reinterpret_cast<Flush>(dlsym(lib, "lame_encode_flush"));
  auto close = reinterpret_cast<Params>(dlsym(lib, "lame_close"));
  if (!init || !channels || !rate || !mode || !params || !encode || !flush || !close) return "";
  // The setters run before params. A negative result from params is taken as failure and gives an
  // empty path.
  void* gf = init();
  channels(gf, 1);
  rate(gf, 22050);
  mode(gf, 3);  // mono
  if (params(gf) < 0) return "";
  const std::vector<short> s = tone(seconds, 660, 22050);
  // Two bytes per input sample plus 8192 spare. The same samples are passed as left and right
  // channels because the mode is mono.
  std::vector<unsigned char> out(s.size() * 2 + 8192);
  int n = encode(gf, s.data(), s.data(), int(s.size()), out.data(), int(out.size()));
  if (n < 0) return "";
  // The flush writes its last frames after the n bytes already produced, into the space that is
  // left. The combined count then trims the buffer before it is written out.
  n += flush(gf, out.data() + n, int(out.size()) - n);
  close(gf);
  out.resize(size_t(n));
  const std::string path = scratch(name);
  image::writeFile(path, image::Bytes(out.begin(), out.end()));
  return path;
}

// Polls until pred holds or the time is up.
bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  // The condition is checked once more after the deadline, so one that became true during the last
  // 20 ms sleep still counts.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return pred();
}

// What fn printed on stderr (file descriptor 2, so C libraries count too).
std::string captureStderr(const std::function<void()>& fn) {
  // Redirects at the descriptor level. stderr is flushed so earlier buffered text stays out of the
  // capture. Then fd 2 is saved with dup and pointed at a truncated file. After fn runs, stderr is
  // flushed again and fd 2 restored, so C libraries writing straight to fd 2 are caught too.
  const std::string path = scratch("stderr.txt");
  std::fflush(stderr);
  const int saved = dup(2);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 2);
  ::close(fd);
  fn();
  std::fflush(stderr);
  dup2(saved, 2);
  ::close(saved);
  // The file is read only after fd 2 is restored. An empty file gives an empty string, which the
  // quiet-failure tests expect.
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each music test ends by stopping all playback, so an endless piece cannot run on into the next
// test.
class MusicTest : public ::testing::Test {
 protected:
  void TearDown() override { music::stopAll(); }
};

// Right after play returns, status must already report playing and decoded. When the piece ends on
// its own, the file list is cleared and started stays at 1.
TEST_F(MusicTest, OneRoundOfAWavPlaysDecodedAndEndsByItself) {
  const std::string wav = makeWav("short.wav", 1.0);
  music::play(wav, 1);
  music::Status s = music::status();
  EXPECT_TRUE(s.playing);
  EXPECT_TRUE(s.decoded);
  EXPECT_EQ(s.files, std::vector<std::string>{wav});
  EXPECT_EQ(s.times, 1);
  EXPECT_TRUE(waitFor([] { return !music::status().playing; }, 10s));
  s = music::status();
  EXPECT_TRUE(s.files.empty());
  EXPECT_FALSE(s.decoded);
  EXPECT_EQ(s.started, 1);
}

TEST_F(MusicTest, OpeningTheDeviceTakesNoSignalAway) {
  // The program ends on SIGTERM and SIGINT by its own route; the audio
  // library must not catch them for itself when its device opens.
  struct sigaction dfl {};
  // Both signals are first set to the default handler and the old handlers kept. Any other handler
  // seen after the device opens must then come from the audio path.
  dfl.sa_handler = SIG_DFL;
  struct sigaction old[2];
  const int sigs[2] = {SIGTERM, SIGINT};
  for (int i = 0; i < 2; ++i) sigaction(sigs[i], &dfl, &old[i]);
  music::shutdown();  // the device opens anew
  music::play(makeWav("signals.wav", 0.2), 1);
  ASSERT_TRUE(music::status().decoded);
  // Each signal is checked and then put back to the handler it had before.
  for (int i = 0; i < 2; ++i) {
    struct sigaction now {};
    sigaction(sigs[i], nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "signal " << sigs[i];
    sigaction(sigs[i], &old[i], nullptr);
  }
}

// A times value of -1 asks for endless play. Status reports -1 back unchanged, and stopAll clears
// both the playing flag and the file list.
TEST_F(MusicTest, EndlessPlayKeepsGoingPastTheEndUntilStopped) {
  const std::string wav = makeWav("loop.wav", 0.15);
  music::play(wav, -1);
  // Past the end twice, however long that takes.
  EXPECT_TRUE(waitFor([] { return music::status().started >= 3; }, 10s));
  music::Status s = music::status();
  EXPECT_TRUE(s.playing);
  EXPECT_TRUE(s.decoded);
  EXPECT_EQ(s.times, -1);
  music::stopAll();
  s = music::status();
  EXPECT_FALSE(s.playing);
  EXPECT_TRUE(s.files.empty());
}

TEST_F(MusicTest, PlayReplacesWhatPlays) {
  const std::string a = makeWav("a.wav", 2.0, 300);
  const std::string b = makeWav("b.wav", 1.0, 900);
  // a is long and endless, so it would still be playing if the second call had not replaced it.
  music::play(a, -1);
  music::play(b, 1);
  EXPECT_EQ(music::status().files, std::vector<std::string>{b});
  EXPECT_EQ(music::status().times, 1);
  // b played once and ended; the replaced endless piece did not come back.
  EXPECT_TRUE(waitFor([] { return !music::status().playing; }, 10s));
  EXPECT_EQ(music::status().started, 1);
}

// Two files for two rounds play as a, b, a, b. The 20 s limit leaves slack over the four 0.4 s
// pieces.
TEST_F(MusicTest, AListPlaysEachFileInTurnForEveryRound) {
  const std::string a = makeWav("list_a.wav", 0.4, 500);
  const std::string b = makeWav("list_b.wav", 0.4, 700);
  music::play(std::vector<std::string>{a, b}, 2);
  EXPECT_TRUE(waitFor([] { return !music::status().playing; }, 20s));
  // Two rounds of two pieces, each begun once.
  EXPECT_EQ(music::status().started, 4);
}

// The cases are random bytes under an .mp3 name, a zero-length file, a missing file, a directory
// and an empty path. Each is tried once and endlessly, and none may leave a file tracked or claim
// to be playing.
TEST_F(MusicTest, UndecodableFilesPlayNothingAndDoNotCrash) {
  const std::string garbage = scratch("garbage.mp3");
  image::writeFile(garbage, image::Bytes(4000, 0x5A));
  const std::string empty = scratch("empty.wav");
  image::writeFile(empty, {});
  const std::vector<std::string> cases = {garbage, empty, scratch("missing.wav"),
                                          scratchDir().string(), ""};
  for (const std::string& file : cases) {
    SCOPED_TRACE(file);
    for (int times : {1, -1}) {
      music::play(file, times);
      const music::Status s = music::status();
      EXPECT_FALSE(s.playing);
      EXPECT_FALSE(s.decoded);
      EXPECT_TRUE(s.files.empty());
    }
  }
}

// A missing first entry does not stop the list. Playback decodes the good file, and status still
// lists both requested paths.
TEST_F(MusicTest, ABadFileInAListIsSkipped) {
  const std::string good = makeWav("good.wav", 1.0);
  music::play(std::vector<std::string>{scratch("missing.wav"), good}, -1);
  const music::Status s = music::status();
  EXPECT_TRUE(s.playing);
  EXPECT_TRUE(s.decoded);
  EXPECT_EQ(s.files.size(), 2u);
}

// Skipped rather than failed when the LAME library or any of its functions cannot be loaded.
TEST_F(MusicTest, Mp3IsDecoded) {
  const std::string mp3 = makeMp3("tone.mp3", 1.0);
  if (mp3.empty()) GTEST_SKIP() << "no MP3 encoder library on this machine";
  music::play(mp3, 1);
  EXPECT_TRUE(music::status().decoded);
  EXPECT_TRUE(waitFor([] { return !music::status().playing; }, 10s));
}

// Runs in a death-test child, so the shut-down device and the bogus driver variable stay out of
// this process. The child reports only through its exit code. Without a device the request still
// counts as playing, though not decoded, and stopAll still clears it.
TEST_F(MusicTest, WithoutAnAudioDeviceTheRequestIsStillTracked) {
  const std::string wav = makeWav("silent.wav", 0.2);
  EXPECT_EXIT(
      {
        music::shutdown();
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        music::play(wav, 1);
        const music::Status s = music::status();
        bool ok = s.playing && !s.decoded && s.files == std::vector<std::string>{wav};
        music::stopAll();
        ok = ok && !music::status().playing && music::status().files.empty();
        std::fflush(nullptr);
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// --- Pictures ----------------------------------------------------------------

image::Image quadrants(int w, int h, bool alpha) {
  // Fills four quadrants split at w / 2 and h / 2 with fixed opaque colours. With alpha set, the
  // four leftmost columns keep their colour but get a lower top byte, so a PNG round trip has
  // translucent pixels to preserve.
  image::Image img;
  img.width = w;
  img.height = h;
  img.pixels.resize(size_t(w) * size_t(h));
  const std::uint32_t colours[4] = {0xFFD01010, 0xFF10C020, 0xFF2030E0, 0xFFF0F0F0};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Bottom rows add 2 to the index and right columns add 1. For example, (50, 30) in a 64 x 40
      // picture takes index 3.
      std::uint32_t c = colours[(y >= h / 2) * 2 + (x >= w / 2)];
      if (alpha && x < 4) c = (c & 0x00FFFFFF) | 0x40000000;
      img.pixels[size_t(y) * size_t(w) + size_t(x)] = c;
    }
  return img;
}

// Takes the largest difference over the three low bytes and ignores the top one. For example,
// 0xFF102030 against 0xFF152030 gives 5.
int channelDistance(std::uint32_t a, std::uint32_t b) {
  int d = 0;
  for (int shift : {0, 8, 16})
    d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return d;
}

// JPEG is lossy, so a tolerance of 16 levels applies. Every compared pixel must also come back
// fully opaque.
TEST(ImageTest, JpegRoundTripKeepsSizeAndColours) {
  const image::Image src = quadrants(64, 40, false);
  const image::Bytes jpg = image::encodeJpeg(src, 92);
  ASSERT_FALSE(jpg.empty());
  const image::Image back = image::decode(jpg);
  ASSERT_TRUE(back.valid());
  EXPECT_EQ(back.width, 64);
  EXPECT_EQ(back.height, 40);
  // Away from the edges between quadrants the colours survive closely.
  for (auto [x, y] : {std::pair{8, 8}, {50, 8}, {8, 30}, {50, 30}}) {
    const std::uint32_t got = back.pixels[size_t(y) * 64 + size_t(x)];
    EXPECT_LE(channelDistance(got, src.pixels[size_t(y) * 64 + size_t(x)]), 16) << x << "," << y;
    EXPECT_EQ(got >> 24, 0xFFu);
  }
}

// The odd sizes 33 x 17 catch rows that are padded or cropped. PNG is lossless, so every pixel,
// translucent columns included, must match exactly.
TEST(ImageTest, PngRoundTripIsExactWithAlpha) {
  const image::Image src = quadrants(33, 17, true);
  const image::Bytes png = image::encodePng(src);
  ASSERT_FALSE(png.empty());
  const image::Image back = image::decode(png);
  ASSERT_TRUE(back.valid());
  EXPECT_EQ(back.width, 33);
  EXPECT_EQ(back.height, 17);
  EXPECT_EQ(back.pixels, src.pixels);
}

// headerSize reads only the header. For an unreadable file it returns false and sets both sizes to
// 0, replacing the -1 placed there first.
TEST(ImageTest, DimensionsOfFilesWithUtf8Names) {
  const std::string jpgPath = scratch("背景 图片.jpg");
  const std::string pngPath = scratch("按钮.png");
  ASSERT_TRUE(image::writeFile(jpgPath, image::encodeJpeg(quadrants(120, 45, false), 80)));
  ASSERT_TRUE(image::writeFile(pngPath, image::encodePng(quadrants(7, 9, true))));
  int h = -1, w = -1;
  EXPECT_TRUE(image::headerSize(image::readFile(jpgPath), &w, &h));
  EXPECT_EQ(h, 45);
  EXPECT_EQ(w, 120);
  EXPECT_TRUE(image::headerSize(image::readFile(pngPath), &w, &h));
  EXPECT_EQ(h, 9);
  EXPECT_EQ(w, 7);
  h = w = -1;
  EXPECT_FALSE(image::headerSize(image::readFile(scratch("no such file.jpg")), &w, &h));
  EXPECT_EQ(h, 0);
  EXPECT_EQ(w, 0);
}

TEST(ImageTest, DamagedBytesGiveAnInvalidPictureQuietly) {
  const image::Bytes jpg = image::encodeJpeg(quadrants(64, 64, false), 85);
  const image::Bytes png = image::encodePng(quadrants(64, 64, false));
  image::Bytes corruptPng = png;
  // Bits are flipped from byte 60 up to 20 bytes before the end. The first 60 bytes, which hold
  // the signature and the header chunk, stay intact, so the damage lies past the header.
  for (size_t i = 60; i < corruptPng.size() - 20; ++i) corruptPng[i] ^= 0xA5;
  image::Bytes corruptJpg = jpg;
  // Bytes 0 to 2 are kept, so the file still opens with FF D8 FF.
  for (size_t i = 0; i < corruptJpg.size(); ++i)
    if (i > 2 && corruptJpg[i] == 0xFF) corruptJpg[i] = 0x00;  // every marker gone
  const struct {
    const char* name;
    image::Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"garbage", image::Bytes(500, 0x37)},
      {"jpeg signature only", {0xFF, 0xD8, 0xFF}},
      {"png signature only", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
      {"truncated jpeg", image::Bytes(jpg.begin(), jpg.begin() + long(jpg.size() / 2))},
      {"truncated png", image::Bytes(png.begin(), png.begin() + long(png.size() / 2))},
      {"corrupt jpeg", corruptJpg},
      {"corrupt png", corruptPng},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    image::Image img;
    for (int shown : {0, 8, 32}) {  // at its own size and reduced
      // Every case must decode to an empty, invalid picture and print nothing on fd 2. A warning
      // from a library counts as a failure.
      const std::string printed =
          captureStderr([&] { img = image::decode(c.bytes, shown, shown); });
      EXPECT_FALSE(img.valid()) << shown;
      EXPECT_TRUE(img.pixels.empty());
      EXPECT_EQ(printed, "");
    }
  }
}

// Each case expects the largest factor (1, 2, 4 or 8 here) at which the side divided by the
// factor, rounded up, still covers each asked side. For example, with 640 x 400 asked only 100
// high, 400 / 4 = 100 covers it but 400 / 8 = 50 would not, so the factor is 4.
TEST(ImageTest, ReductionIsTheSmallestScaleThatStillCoversTheShownSize) {
  const struct {
    int w, h, shownW, shownH, d;
  } cases[] = {
      {9999, 9999, 1920, 1080, 4},  // 1250 would not cover 1920; 2500 does
      {9999, 9999, 200, 200, 8},
      {1000, 1000, 500, 500, 2},
      {1000, 1000, 501, 500, 1},
      {1000, 1000, 250, 250, 4},
      {999, 999, 125, 125, 8},  // 999 / 8 rounds up to 125
      {999, 999, 126, 1, 4},
      {5000, 100, 1920, 1080, 1},  // too short for any
      {100, 100, 0, 0, 1},         // no shown size: its own size
      {640, 400, 0, 100, 4},       // one side asked only
      {7, 9, 1, 1, 8},
      {1, 1, 1, 1, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " +
                 std::to_string(c.shownW) + "x" + std::to_string(c.shownH));
    EXPECT_EQ(image::reductionFor(c.w, c.h, c.shownW, c.shownH), c.d);
  }
}

// Decoded for a shown size, a picture comes at the reduced size, no smaller
// than shown (unless it is smaller itself), its aspect and colours kept.
TEST(ImageTest, ScaledDecodeGivesTheReducedSizeWithAspectAndColours) {
  // The odd sizes make the rounded-up division matter, and 7 x 9 is smaller than most shown sizes.
  // A shown size of 0 x 0 means own size, and both orientations are tried.
  const std::pair<int, int> sizes[] = {{640, 400}, {333, 171}, {1001, 501}, {7, 9}};
  const std::pair<int, int> shown[] = {{0, 0}, {640, 400}, {300, 200}, {80, 50}, {50, 80}, {1, 1}};
  for (auto [w, h] : sizes) {
    const image::Image src = quadrants(w, h, false);
    const struct {
      const char* format;
      image::Bytes bytes;
      int tolerance;
    } files[] = {{"jpeg", image::encodeJpeg(src, 95), 24}, {"png", image::encodePng(src), 1}};
    for (const auto& f : files)
      for (auto [sw, sh] : shown) {
        SCOPED_TRACE(std::string(f.format) + " " + std::to_string(w) + "x" + std::to_string(h) +
                     " at " + std::to_string(sw) + "x" + std::to_string(sh));
        const image::Image img = image::decode(f.bytes, sw, sh);
        ASSERT_TRUE(img.valid());
        const int d = image::reductionFor(w, h, sw, sh);
        // Expected size is the side divided by the reduction, rounded up. For example, 1001 x 501
        // at 300 x 200 gets 2, because 1001 / 4 rounds up to 251, short of 300; the result is 501
        // x 251.
        EXPECT_EQ(img.width, (w + d - 1) / d);
        EXPECT_EQ(img.height, (h + d - 1) / d);
        // std::min with the original side lets a 7 x 9 picture asked at 640 x 400 stay 7 x 9.
        EXPECT_GE(img.width, std::min(sw, w));
        EXPECT_GE(img.height, std::min(sh, h));
        ASSERT_EQ(img.pixels.size(), size_t(img.width) * size_t(img.height));
        // The aspect differs by no more than the rounding of one pixel.
        EXPECT_LE(std::abs(double(img.width) / img.height - double(w) / h),
                  double(w) / h * (1.0 / img.width + 1.0 / img.height) + 1e-9);
        // Below 8 pixels a side, the quarter points sit at or next to the quadrant edges, so only
        // size and aspect are checked.
        if (img.width < 8 || img.height < 8) continue;
        // The middle of each quadrant keeps its colour.
        for (auto [fx, fy] : {std::pair{1, 1}, {3, 1}, {1, 3}, {3, 3}}) {
          // The points at a quarter and at three quarters of each side lie mid-quadrant. The
          // expected colour is the source pixel at the same fractions, within 24 levels for JPEG
          // and 1 for PNG.
          const int x = img.width * fx / 4, y = img.height * fy / 4;
          const std::uint32_t want =
              src.pixels[size_t(h * fy / 4) * size_t(w) + size_t(w * fx / 4)];
          EXPECT_LE(channelDistance(img.pixels[size_t(y) * size_t(img.width) + size_t(x)], want),
                    f.tolerance)
              << x << "," << y;
        }
      }
  }
}

// Headers that claim far more than their files hold are refused without
// their claim being allocated: each decode stays within a few megabytes.
TEST(ImageTest, ForgedHeadersAreRefusedQuietlyInBoundedMemory) {
  const struct {
    const char* name;
    image::Bytes bytes;
    int claimedW, claimedH;
  } cases[] = {
      {"png 9999 x 9999", fixture::forgedPng(9999, 9999), 9999, 9999},
      {"png 8K screen, no rows", fixture::forgedPng(7680, 4320), 7680, 4320},
      {"png one long row", fixture::forgedPng(1000000, 1), 1000000, 1},
      {"jpeg 9999 x 9999", fixture::forgedJpeg(9999, 9999, false), 9999, 9999},
      {"progressive jpeg 9999 x 9999", fixture::forgedJpeg(9999, 9999, true), 9999, 9999},
      {"jpeg 65500 x 65500", fixture::forgedJpeg(65500, 65500, false), 65500, 65500},
      {"progressive jpeg 65500 x 65500", fixture::forgedJpeg(65500, 65500, true), 65500, 65500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each forged file is under 2000 bytes, so any large allocation during decoding could only
    // come from the header's claim.
    EXPECT_LT(c.bytes.size(), 2000u);
    int w = 0, h = 0;
    // headerSize reports the claimed size as-is. Only the full decode, at own size and at two
    // reduced sizes, must refuse.
    EXPECT_TRUE(image::headerSize(c.bytes, &w, &h));
    EXPECT_EQ(w, c.claimedW);
    EXPECT_EQ(h, c.claimedH);
    for (auto [sw, sh] : {std::pair{0, 0}, {1920, 1080}, {200, 200}}) {
      image::Image img;
      const std::string printed = captureStderr([&] { img = image::decode(c.bytes, sw, sh); });
      EXPECT_FALSE(img.valid()) << sw << "x" << sh;
      EXPECT_TRUE(img.pixels.empty());
      EXPECT_EQ(printed, "");
    }
  }
  // Checked only when kMeasureMemory is set. 100 MB is far below the claims: 9999 x 9999 at four
  // bytes a pixel is about 400 MB.
  if (fixture::kMeasureMemory) {
    EXPECT_LT(fixture::peakMegabytes(), 100);
  }
}

// Real pictures larger than any screen: a baseline JPEG of 10000 x 10000
// costs what its shown size does; a progressive JPEG keeps its whole
// picture's coefficients while decoding, so one of a camera's size decodes
// and one of 10000 x 10000 is refused; a PNG within the limit decodes whole
// and is then averaged down.
TEST(ImageTest, LargeRealPicturesDecodeReducedInBoundedMemory) {
  const struct {
    const char* name;
    int w, h;
    bool png, progressive, decodes;
  } cases[] = {
      {"baseline jpeg", 10000, 10000, false, false, true},
      {"progressive jpeg, camera size", 6000, 4000, false, true, true},
      {"progressive jpeg", 10000, 10000, false, true, false},
      {"png", 6000, 4000, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch("large.pic");
    // The file is written in a forked child, so the encoder's memory does not count in this
    // process's peak. writeJpegRows returns a non-empty value when it wrote the file.
    ASSERT_TRUE(fixture::inChildProcess([&] {
      return c.png ? fixture::writePngRows(path, c.w, c.h)
                   : !fixture::writeJpegRows(path, c.w, c.h, c.progressive).empty();
    }));
    const image::Bytes bytes = image::readFile(path);
    // For 1920 x 1080, a 10000 x 10000 picture gets factor 4 (2500 x 2500), and 6000 x 4000 gets 2
    // (3000 x 2000), since 6000 / 4 = 1500 falls short of 1920.
    const image::Image img = image::decode(bytes, 1920, 1080);
    ASSERT_EQ(img.valid(), c.decodes);
    if (c.decodes) {
      const int d = image::reductionFor(c.w, c.h, 1920, 1080);
      EXPECT_EQ(img.width, (c.w + d - 1) / d);
      EXPECT_EQ(img.height, (c.h + d - 1) / d);
      // The ramp of red across and of green down survives the reduction.
      const std::uint32_t mid =
          img.pixels[size_t(img.height / 2) * size_t(img.width) + size_t(img.width / 4)];
      // A quarter across and halfway down, the written ramps give red near 255 / 4 ≈ 64 and green
      // near 255 / 2 ≈ 128. The 8-level margin absorbs compression and averaging.
      EXPECT_NEAR(int((mid >> 16) & 0xFF), 64, 8);
      EXPECT_NEAR(int((mid >> 8) & 0xFF), 128, 8);
    }
    // Every case reuses one scratch name. Removing it each time means several large pictures never
    // sit on disk together.
    std::filesystem::remove(path);
  }
  if (fixture::kMeasureMemory) {
    EXPECT_LT(fixture::peakMegabytes(), 200);  // the PNG: 96 MB decoded, 36 MB of file
  }
}

// Both encoders must give nothing for a default Image and for one whose pixel vector is shorter
// than width times height.
TEST(ImageTest, EncodingAnInvalidPictureGivesNothing) {
  image::Image bad;
  EXPECT_TRUE(image::encodeJpeg(bad, 80).empty());
  EXPECT_TRUE(image::encodePng(bad).empty());
  bad.width = 10;
  bad.height = 10;
  bad.pixels.resize(5);  // fewer pixels than the size claims
  EXPECT_TRUE(image::encodeJpeg(bad, 80).empty());
  EXPECT_TRUE(image::encodePng(bad).empty());
}

// 100000 bytes of a pattern (i * 7 wrapping at 256) must read back whole. Rewriting with three
// bytes must shrink the file. A missing parent directory, a missing file and a directory must all
// fail without throwing.
TEST(ImageTest, FilesReadAndWriteWholeAndFailCleanly) {
  image::Bytes bytes(100000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7);
  const std::string path = scratch("whole.bin");
  ASSERT_TRUE(image::writeFile(path, bytes));
  EXPECT_EQ(image::readFile(path), bytes);
  ASSERT_TRUE(image::writeFile(path, {1, 2, 3}));  // truncates
  EXPECT_EQ(image::readFile(path), (image::Bytes{1, 2, 3}));
  EXPECT_FALSE(image::writeFile(scratch("no/such/dir/x.bin"), bytes));
  EXPECT_TRUE(image::readFile(scratch("missing.bin")).empty());
  EXPECT_TRUE(image::readFile(scratchDir().string()).empty());
}

// --- Volume ------------------------------------------------------------------

bool machineHasSoundCard() {
  // Reads the kernel's ALSA card list. A missing file, an empty one, or one that says there are no
  // sound cards all mean no card.
  std::ifstream cards("/proc/asound/cards");
  if (!cards) return false;
  const std::string text(std::istreambuf_iterator<char>(cards), {});
  return text.find("no soundcards") == std::string::npos && !text.empty();
}

// Expects no endpoint and a mixer that will not open and reports maximum 0. read must overwrite
// the 7s with -1, set must fail and the mute state must be -1. A mute toggle must simply do
// nothing.
void expectNoVolumeControl() {
  volume::Backend& b = volume::backend();
  EXPECT_EQ(b.defaultEndpoint(), nullptr);
  volume::Mixer& m = b.mixer();
  EXPECT_FALSE(m.open(4));
  EXPECT_EQ(m.maximum(), 0);
  int left = 7, right = 7;
  m.read(&left, &right);
  EXPECT_EQ(left, -1);
  EXPECT_EQ(right, -1);
  EXPECT_FALSE(m.set(10, 10));
  EXPECT_EQ(m.muteState(), -1);
  b.toggleMute();  // nothing to toggle, nothing happens
}

// Skipped where a card exists, since there a real mixer may open.
TEST(VolumeTest, WithoutACardNothingOpensAndNothingIsPrinted) {
  if (machineHasSoundCard()) GTEST_SKIP() << "this machine has a sound card";
  const std::string printed = captureStderr(expectNoVolumeControl);
  EXPECT_EQ(printed, "");
}

TEST(VolumeTest, AnAlsaConfigurationWithoutDevicesOpensNothingQuietly) {
  // An ALSA configuration that defines no device at all, whatever hardware
  // the machine has.
  const std::string conf = scratch("empty-asound.conf");
  image::writeFile(conf, {'#', '\n'});
  // Runs in a death-test child because ALSA_CONFIG_PATH changes the environment. Assertion
  // failures inside the child reach its exit code through HasFailure, together with the silence
  // check.
  EXPECT_EXIT(
      {
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        const std::string printed = captureStderr(expectNoVolumeControl);
        std::fflush(nullptr);
        _exit(printed.empty() && !::testing::Test::HasFailure() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// setBackend swaps the global backend for the fake. setBackend(nullptr) returns to the backend
// that backend() gave before. The fake counts toggles to prove calls reach it.
TEST(VolumeTest, AReplacementBackendIsUsedUntilRestored) {
  struct FakeMixer : volume::Mixer {
    bool open(int) override { return true; }
    int maximum() override { return 65535; }
    void read(int* l, int* r) override { *l = *r = 1; }
    bool set(int, int) override { return true; }
    int muteState() override { return 0; }
  };
  struct Fake : volume::Backend {
    FakeMixer m;
    int toggles = 0;
    std::unique_ptr<volume::Endpoint> defaultEndpoint() override { return nullptr; }
    volume::Mixer& mixer() override { return m; }
    void toggleMute() override { ++toggles; }
  } fake;
  volume::Backend& real = volume::backend();
  volume::setBackend(&fake);
  EXPECT_EQ(&volume::backend(), &fake);
  volume::backend().toggleMute();
  EXPECT_EQ(fake.toggles, 1);
  EXPECT_EQ(volume::backend().mixer().maximum(), 65535);
  volume::setBackend(nullptr);
  EXPECT_EQ(&volume::backend(), &real);
}

// --- System ------------------------------------------------------------------

TEST(SystemTest, OsVersionIsTheFixedLinuxAnswer) {
  // osVersion gives constant values here, so they are compared exactly.
  const sys::OsVersion v = sys::osVersion();
  EXPECT_EQ(v.platformId, 2);
  EXPECT_EQ(v.major, 6);
  EXPECT_EQ(v.minor, 1);
}

}  // namespace

// --- Canvas ------------------------------------------------------------------

namespace {

// The left half is a solid rectangle and the right half a gradient from black to blue. A left
// pixel must read exactly 0xFFC80000 (alpha, then red 200), and the low blue byte must grow from
// top to bottom on the right.
TEST(CanvasTest, ShapesLandWhereDrawn) {
  canvas::Canvas c(40, 20, canvas::rgb(255, 255, 255));
  c.rect(0, 0, 20, 20, canvas::Paint::solid(canvas::rgb(200, 0, 0)));
  c.verticalGradient(20, 0, 20, 20, canvas::rgb(0, 0, 0), canvas::rgb(0, 0, 255));
  const image::Image img = c.toImage();
  ASSERT_EQ(img.width, 40);
  ASSERT_EQ(img.height, 20);
  EXPECT_EQ(img.pixels[10 * 40 + 5], 0xFFC80000u);
  const std::uint32_t top = img.pixels[1 * 40 + 30], bottom = img.pixels[18 * 40 + 30];
  EXPECT_LT(top & 0xFF, 40u);
  EXPECT_GT(bottom & 0xFF, 200u);
  // Untouched pixels keep the background; a transparent canvas stays clear.
  canvas::Canvas clear(4, 4);
  EXPECT_EQ(clear.toImage().pixels[0] >> 24, 0u);
}

// Two different Chinese characters render differently: a missing CJK font
// would draw the same empty box for both.
TEST(CanvasTest, ChineseGlyphsAreRealGlyphs) {
  // Each text is drawn black on white at size 30 on a 40 x 40 canvas, and the raw pixels are
  // compared. Blank has no text, so kai differing from it shows that ink was drawn at all.
  auto render = [](const model::Text& t) {
    canvas::Canvas c(40, 40, canvas::rgb(255, 255, 255));
    c.text(0, 0, 40, 40, t, canvas::Font{model::Text::fromUtf8("WenQuanYi Micro Hei"), 30, false},
           canvas::rgb(0, 0, 0));
    return c.toImage().pixels;
  };
  const auto kai = render(model::Text::fromUtf8("开"));
  const auto shi = render(model::Text::fromUtf8("始"));
  const auto blank = render(model::Text());
  EXPECT_NE(kai, blank);
  EXPECT_NE(kai, shi);
}

}  // namespace
