// Pictures through the real windows: the background named by the settings
// store on the start window and in the settings window's preview, the prize
// picture of the award store on the draw panel (opened and closed twice)
// and in the awards window. Each picture is shown at the size of its place,
// a file whose header claims more than any screen shows none, and one case
// (one process under ctest) stays within a bound of memory. The background
// is decoded once while its file is unchanged.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/frame.h"
#include "draw/draw_internal.h"
#include "event_fixture.h"
#include "forged_pictures.h"
#include "frame/frame.h"
#include "maintenance/awards_window.h"
#include "maintenance/settings_window.h"
#include "model/records.h"
#include "peak_memory.h"
#include "platform/media/image.h"
#include "platform/store/store.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_testing.h"
#include "program_session.h"
#include "wait_until.h"

using model::operator""_t;
using model::Text;

namespace {

// Of the picture files a case makes: the forged ones are made here, the
// large real ones row by row in a child process.
enum class Kind { ForgedPng, ForgedJpeg, ForgedProgressiveJpeg, RealJpeg, RealPng, SmallJpeg };

struct PictureCase {
  const char* name;
  Kind kind;
  int width, height;  // of a real picture
  bool shown;         // decodes, and is shown
  long boundMb;       // the case's peak memory
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

bool makePicture(const PictureCase& c, const std::string& path) {
  switch (c.kind) {
    case Kind::ForgedPng:
      return image::writeFile(path, fixture::forgedPng(9999, 9999));
    case Kind::ForgedJpeg:
      return image::writeFile(path, fixture::forgedJpeg(9999, 9999, false));
    case Kind::ForgedProgressiveJpeg:
      return image::writeFile(path, fixture::forgedJpeg(9999, 9999, true));
    case Kind::RealJpeg:
    case Kind::SmallJpeg:
      return fixture::inChildProcess(
          [&] { return !fixture::writeJpegRows(path, c.width, c.height, false).empty(); });
    case Kind::RealPng:
      return fixture::inChildProcess(
          [&] { return fixture::writePngRows(path, c.width, c.height); });
  }
  return false;
}

Text gbk(const std::string& s) { return Text::fromGbk(s); }

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::beginProgramTest(1920, 1080);
    ui::setProgramFolder(ev.dir);
  }
  void TearDown() override { fixture::endProgramTest(); }

  // The event: one participant, one award whose prize picture is the file's
  // bytes, the file as the background picture. Made in a child process, so
  // that what making the stores costs is not counted as the program's.
  void makeEvent(const std::string& pictureFile) {
    ASSERT_TRUE(fixture::inChildProcess([&] {
      writeStores(pictureFile);
      return true;
    }));
  }
  void writeStores(const std::string& pictureFile) {
    ev.makePersons({fixture::person("0001", "张三"_t)});
    ev.makeAwards(
        {{"一等奖"_t, "电脑"_t, 1.0, 1.0, 0.0, image::readFile(ev.path(pictureFile)), 1LL, 0LL}});
    ev.makeSettings({"星河科技"_t, "年度晚会"_t, "新春快乐"_t, gbk(pictureFile.substr(9)), "禁用"_t,
                     "禁用"_t, "禁用"_t, "禁用"_t});
  }
  void startProgram() { ASSERT_TRUE(app::StartProgram(ev.makeForms(fixture::allProgramForms()))); }

  fixture::TempEvent ev;
};

// The size a picture of width x height is decoded at for a place of
// shownW x shownH.
QSize reducedFor(int width, int height, int shownW, int shownH) {
  const int d = image::reductionFor(width, height, shownW, shownH);
  return QSize((width + d - 1) / d, (height + d - 1) / d);
}

class PictureWindows : public Session, public ::testing::WithParamInterface<PictureCase> {
 protected:
  // What a picture box shows: the picture reduced for the box, or nothing.
  void expectBox(const char* window, const char* control) {
    SCOPED_TRACE(std::string(window) + "." + control);
    const PictureCase& c = GetParam();
    const QImage shown = ui::testing::controlPicture(window, control);
    if (!c.shown) {
      EXPECT_TRUE(shown.isNull());
      return;
    }
    ui::Control box(window, control);
    EXPECT_EQ(shown.size(), reducedFor(c.width, c.height, box.width(), box.height()));
  }
};

TEST_P(PictureWindows, ShownAtTheSizeOfTheirPlaceInBoundedMemory) {
  const PictureCase& c = GetParam();
  const std::string file = "Prize/bj/picture.bin";
  ASSERT_TRUE(makePicture(c, ev.path(file)));
  makeEvent(file);
  startProgram();

  const QImage background = ui::testing::windowPicture("StartWindow");
  if (c.shown)
    EXPECT_EQ(background.size(), reducedFor(c.width, c.height, 1920, 1080));
  else
    EXPECT_TRUE(background.isNull());

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    app::OnStartMenuStartDrawClick();
    ASSERT_TRUE(draw::DrawPanel().isOpen());
    expectBox("DrawPanelWindow", "图片框1");
    const int boxHeight = draw::DrawPanel().ctl("图片框1").height();
    EXPECT_EQ(boxHeight, c.shown ? 200 * c.height / c.width : 0);
    draw::CloseDrawWindows();
    ASSERT_TRUE(testwait::pumpUntil([] { return !draw::DrawPanel().isOpen(); }));
    ui::processPendingOnce();
  }

  ASSERT_TRUE(maintenance::SettingsWindow().open());
  expectBox("SettingsWindow", "图片框1");
  maintenance::SettingsWindow().destroy();
  ui::processPendingOnce();

  ASSERT_TRUE(maintenance::AwardsWindow().open());
  ui::Control("AwardsWindow", "超级列表框1").setSelectedIndex(0);
  maintenance::OnAwardsListDoubleClick(0, 0, 0);  // the award's form, with its picture
  expectBox("AwardsWindow", "图片框1");
  maintenance::AwardsWindow().destroy();
  ui::processPendingOnce();

  if (fixture::kMeasureMemory) {
    EXPECT_LT(fixture::peakMegabytes(), c.boundMb);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureWindows,
    testing::Values(
        // The program with a picture of a screen's size, for comparison
        // (about 60 MB).
        PictureCase{"small_jpeg", Kind::SmallJpeg, 1920, 1080, true, 100},
        // Tiny files that claim 9999 x 9999 pixels.
        PictureCase{"forged_png", Kind::ForgedPng, 0, 0, false, 100},
        PictureCase{"forged_jpeg", Kind::ForgedJpeg, 0, 0, false, 100},
        PictureCase{"forged_progressive_jpeg", Kind::ForgedProgressiveJpeg, 0, 0, false, 100},
        // A photo far larger than the screen (the start window holds it at
        // 2500 x 2500), and a PNG of 36 MB: its bytes are held by the
        // award store, the start window and each box that shows it, and it
        // is decoded whole (96 MB) before it is averaged down.
        PictureCase{"real_jpeg", Kind::RealJpeg, 10000, 10000, true, 150},
        PictureCase{"real_png", Kind::RealPng, 6000, 4000, true, 350}),
    [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// Each close of the draw applies the settings again: the background is not
// read or decoded again while its file stays as it is, and is when the file
// changes. Neither is a prize picture shown again.
TEST_F(Session, TheBackgroundIsDecodedOnceWhileItsFileIsUnchanged) {
  const std::string file = "Prize/bj/picture.bin";
  ASSERT_TRUE(image::writeFile(ev.path(file), fixture::solidJpeg(640, 360)));
  makeEvent(file);
  startProgram();
  ASSERT_EQ(ui::testing::windowPicture("StartWindow").size(), QSize(640, 360));

  const long before = ui::testing::pictureDecodes();
  frame::ApplySystemSettings();
  frame::ApplySystemSettings();
  EXPECT_EQ(ui::testing::pictureDecodes(), before);

  // The draw opened and closed: its own pictures only. The award shown again
  // (as after every roll) keeps the prize picture as decoded.
  app::OnStartMenuStartDrawClick();
  ASSERT_TRUE(draw::DrawPanel().isOpen());
  const long opened = ui::testing::pictureDecodes();
  draw::ShowCurrentAward();
  EXPECT_EQ(ui::testing::pictureDecodes(), opened);
  EXPECT_FALSE(ui::testing::controlPicture("DrawPanelWindow", "图片框1").isNull());
  draw::CloseDrawWindows();
  ASSERT_TRUE(testwait::pumpUntil([] { return !draw::DrawPanel().isOpen(); }));
  EXPECT_EQ(ui::testing::pictureDecodes(), opened);

  // A new picture under the same name is read and shown.
  ASSERT_TRUE(image::writeFile(ev.path(file), fixture::solidJpeg(320, 200)));
  frame::ApplySystemSettings();
  EXPECT_EQ(ui::testing::pictureDecodes(), opened + 1);
  EXPECT_EQ(ui::testing::windowPicture("StartWindow").size(), QSize(320, 200));
  EXPECT_EQ(ui::Window("StartWindow").picture(), image::readFile(ev.path(file)));

  // Gone: no picture; back: shown again.
  std::filesystem::rename(ev.path(file), ev.path("Prize/bj/kept.bin"));
  frame::ApplySystemSettings();
  EXPECT_TRUE(ui::testing::windowPicture("StartWindow").isNull());
  std::filesystem::rename(ev.path("Prize/bj/kept.bin"), ev.path(file));
  frame::ApplySystemSettings();
  EXPECT_EQ(ui::testing::windowPicture("StartWindow").size(), QSize(320, 200));
}

}  // namespace
