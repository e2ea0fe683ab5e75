// The window-free part of the draw: quotas, layouts, texts and decisions.
#include "draw/draw_logic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

namespace draw {

using model::operator""_t;

int TruncToInt(double v) {
  v = std::trunc(v);
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

namespace {

const Text& crlf() {
  static const Text t = Text::fromGbk("\r\n");
  return t;
}
}  // namespace

// --- Quota and slot layouts ---------------------------------------------------

int ComputeQuota(long long perRoll, double remaining) {
  // The per-roll count is first clamped into int range. The places left cap it only when they are
  // positive and fewer. Then 11 to 19 drop to 10 and 6 to 9 drop to 5. For example, perRoll 12
  // with 7.5 left gives 7 and then 5. With 0 left the count stays as perRoll, and 25 stays 25.
  int quota = static_cast<int>(std::clamp<long long>(perRoll, INT_MIN, INT_MAX));
  if (remaining < quota && remaining > 0) quota = TruncToInt(remaining);
  if (quota > 10 && quota < 20) quota = 10;
  if (quota > 5 && quota < 10) quota = 5;
  return quota;
}

// Maps any quota onto a size the layout table holds: below 1 gives 1, 25 gives 20, 12 gives 10, 3
// stays 3.
int LayoutQuotaFor(int quota) {
  if (quota < 1) return 1;
  if (quota >= 20) return 20;
  if (quota >= 10) return 10;
  if (quota >= 5) return 5;
  return quota;
}

const SlotLayout* SlotLayoutFor(int quota) {
  // Offsets are tops relative to the band centre, one per slot of a column. The 10 and 20 entries
  // are two columns of 5 and 10 slots.
  static const SlotLayout layouts[] = {
      {1, 80, 48, 36, false, 1, {0}},
      {2, 80, 48, 36, false, 2, {-45, 45}},
      {3, 80, 48, 36, false, 3, {-90, 0, 90}},
      {4, 80, 48, 36, false, 4, {-135, -45, 45, 135}},
      {5, 60, 36, 28, false, 5, {-140, -70, 0, 70, 140}},
      {10, 60, 36, 28, true, 5, {-140, -70, 0, 70, 140}},
      {20, 30, 18, 14, true, 10, {-180, -140, -100, -60, -20, 20, 60, 100, 140, 180}},
  };
  for (const SlotLayout& l : layouts)
    if (l.quota == quota) return &l;
  // Only the seven quotas listed have a layout, so 6 or 15 get null; pass a value from
  // LayoutQuotaFor.
  return nullptr;
}

std::vector<Rect> LayOutFrames(int layoutQuota, const FrameGeometry& g) {
  const SlotLayout* layout = SlotLayoutFor(layoutQuota);
  std::vector<Rect> frames;
  if (!layout) return frames;
  // Midway between band 21's bottom and band 22's top. For example, band21Height 40 and band22Top
  // 440 give a centre of 240.
  const double centre = (g.band22Top - g.band21Height) / 2 + g.band21Height;
  const double span = g.backdropWidth - g.frame1Left - 20;
  // For example, backdropWidth 900 and frame1Left 250 give a span of 630. That is 630 wide for one
  // column, or 315 for each of two.
  const int width = layout->twoColumns ? TruncToInt(span / 2) : TruncToInt(span);
  frames.resize(layout->quota);
  for (int k = 0; k < layout->quota; ++k) {
    Rect& r = frames[k];
    r.height = layout->frameHeight;
    r.width = width;
    // Only the first column is placed from the offsets. Slot k in the second column copies the top
    // of slot k minus slotsPerColumn, so the rows line up.
    if (k < layout->slotsPerColumn)
      r.top = TruncToInt(centre - layout->frameHeight / 2.0 + layout->offsets[k]);
    else
      r.top = frames[k - layout->slotsPerColumn].top;
    // Frames 1 to 5 always share one left edge, so a one-column layout keeps
    // frame 1's for all of them.
    r.left = TruncToInt(g.frame1Left);
  }
  if (layout->twoColumns) {
    // The left column starts 20 right of the picture, the right column 10 past the left column's
    // end. For example, picture 10+200 and width 300 give 230 and 540.
    const int leftColumn = TruncToInt(g.pictureLeft + g.pictureWidth + 20);
    const int rightColumn = TruncToInt(static_cast<double>(leftColumn) + width + 10);
    for (int k = 0; k < layout->quota; ++k)
      frames[k].left = k < layout->slotsPerColumn ? leftColumn : rightColumn;
  }
  return frames;
}

int CentredLeft(int frameLeft, int frameWidth, int labelWidth) {
  // For example, frame left 100, width 300 and label 120 give 190. A label wider than the frame
  // starts left of it.
  return TruncToInt(frameLeft + (static_cast<double>(frameWidth) - labelWidth) / 2);
}

int SlotLabelWidth(int textBytes, int charWidth, int frameWidth) {
  // The arithmetic runs in long long so that a large byte count times the char width cannot
  // overflow.
  const long long wanted = static_cast<long long>(textBytes) * charWidth;
  // One char width of the frame is left free, and the room is never negative. For example, 8 bytes
  // at 20 in a 150 frame want 160, but the room is 130.
  const long long room = std::max(0LL, static_cast<long long>(frameWidth) - charWidth);
  return static_cast<int>(std::clamp(std::min(wanted, room), 0LL, static_cast<long long>(INT_MAX)));
}

// --- Display texts -------------------------------------------------------------

int EffectiveDisplayMode(int mode) { return mode >= 1 && mode <= 5 ? mode : 1; }

namespace {
Text displayText(int mode, const PersonFields& p, const Text& idMask) {
  static const Text phoneMask = Text::fromGbk("****");
  // Mode 1 and any out-of-range mode show the number. Mode 3 shows the first six and last four ID
  // characters around the mask, and mode 4 the first three and last four phone digits.
  switch (EffectiveDisplayMode(mode)) {
    case 2:
      return p.name;
    case 3:
      return model::leftText(p.id, 6) + idMask + model::rightText(p.id, 4);
    case 4:
      return model::leftText(p.phone, 3) + phoneMask + model::rightText(p.phone, 4);
    case 5:
      return p.number + Text::fromGbk(" ") + p.name;
    default:
      return p.number;
  }
}
}  // namespace

Text SlotDisplayText(int mode, const PersonFields& p) {
  static const Text mask = Text::fromGbk("****");
  // The slot masks the ID with four stars; the winners list uses eight, the only difference
  // between the two texts.
  return displayText(mode, p, mask);
}

Text WinnersLineText(int mode, const PersonFields& p) {
  static const Text mask = Text::fromGbk("********");
  return displayText(mode, p, mask);
}

// --- Prompts and the draw state --------------------------------------------------

Text PromptText(Prompt p) {
  switch (p) {
    case Prompt::Ready:
      return "按空格键开始抽奖。"_t;
    case Prompt::Rolling:
      return "按空格键停止抽奖。"_t;
    case Prompt::AwardFull:
      return "本奖项抽取完毕，按空格键进行下一奖项。"_t;
    case Prompt::AllAwardsFull:
      return "所有奖项抽取完毕，按空格键显示中奖名单。"_t;
    case Prompt::AllWon:
      return "所有人员都已中奖，按空格键显示中奖名单。"_t;
    case Prompt::NoAwards:
      return "还没有设置奖项，请先在“奖项管理”中增加奖项。"_t;
    case Prompt::NoParticipants:
      return "还没有参加抽奖的人员，请先在“参加抽奖人员管理”中增加人员。"_t;
    case Prompt::None:
      break;
  }
  // Prompt::None gives an empty text.
  return Text();
}

Prompt PromptFromCaption(const Text& caption) {
  // Reverse lookup by comparing the caption with each prompt's text. Any other caption, empty
  // included, gives None.
  for (Prompt p : {Prompt::Ready, Prompt::Rolling, Prompt::AllWon, Prompt::AllAwardsFull,
                   Prompt::AwardFull, Prompt::NoAwards, Prompt::NoParticipants})
    if (caption == PromptText(p)) return p;
  return Prompt::None;
}

bool AwardIsFull(double total, double drawn) { return drawn >= total; }

DrawStateOutcome DecideDrawState(const DrawStateInput& in) {
  DrawStateOutcome out;
  auto refuse = [&out](Prompt p) {
    out.prompt = p;
    out.result = 1;
    return out;
  };
  // The order decides the prompt. Under win rule 1 an empty candidate list reports AllWon even
  // when every award is full. Under rule 0, full awards report AllAwardsFull first.
  if (in.noAwards) return refuse(Prompt::NoAwards);
  if (in.noParticipants) return refuse(Prompt::NoParticipants);
  if (in.candidateCount == 0 && in.winRule == 1) return refuse(Prompt::AllWon);
  if (!in.anyAwardHasPlaces) return refuse(Prompt::AllAwardsFull);
  if (in.candidateCount == 0 && in.winRule == 0) return refuse(Prompt::AllWon);
  // The quota follows the award's places alone: with fewer people left than
  // slots, the roll draws all of them at once and the other slots stay empty.
  out.quotaSet = true;
  out.quota = ComputeQuota(in.perRoll, in.total - in.drawn);
  // A full award still gets its quota set. Here remaining is 0 and so is ignored, and the quota is
  // the per-roll count.
  if (AwardIsFull(in.total, in.drawn)) {
    out.prompt = Prompt::AwardFull;
    out.result = 1;
    return out;
  }
  out.prompt = in.stopped ? Prompt::Ready : Prompt::Rolling;
  out.result = 0;
  return out;
}

// --- Commit and banner -------------------------------------------------------------

void SortDescending(std::vector<int>& list) {
  std::sort(list.begin(), list.end(), std::greater<>());
}

Text CongratulationText(const std::vector<Text>& names, const Text& awardName,
                        const Text& prizeLine) {
  // For example, names A and B, award X and prize P give "恭喜：A  B中了X  P".
  static const Text separator = Text::fromGbk("  ");
  Text line = "恭喜："_t;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) line += separator;
    line += names[i];
  }
  line += "中了"_t;
  line += awardName;
  line += separator;
  line += prizeLine;
  return line;
}

// --- Winners list -----------------------------------------------------------------------

Text BuildWinnersTextFrom(const std::vector<AwardHeading>& awards,
                          const std::vector<std::vector<Text>>& wins,
                          const std::function<Text(int)>& lineFor) {
  static const Text open = Text::fromGbk("[");
  static const Text close = Text::fromGbk("]");
  static const Text blank = "(---本项空白---)"_t;
  // The text is gathered as raw bytes and wrapped into one Text at the end.
  std::string out;
  for (const AwardHeading& award : awards) {
    out += (award.awardName + open + award.prizeName + close + crlf() + crlf()).bytes();
    bool found = false;
    // Position i+1 is what lineFor receives. A participant gets at most one line per award, even
    // if the name appears twice in their list.
    for (std::size_t i = 0; i < wins.size(); ++i) {
      if (std::find(wins[i].begin(), wins[i].end(), award.awardName) == wins[i].end()) continue;
      out += lineFor(static_cast<int>(i) + 1).bytes();
      out += crlf().bytes();
      found = true;
    }
    if (!found) out += (blank + crlf()).bytes();
    out += crlf().bytes();
  }
  return Text::fromGbk(std::move(out));
}

int CountLineEnds(const Text& t) {
  const std::string& b = t.bytes();
  int count = 0;
  // Only CR LF pairs count: "a\r\nb\n" gives 1.
  for (std::size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i] == '\r' && b[i + 1] == '\n') ++count;
  return count;
}

// --- Files ----------------------------------------------------------------------------------

Text SafePrizeFileName(const Text& prizeName) {
  const std::string& in = prizeName.bytes();
  std::string out;
  out.reserve(in.size() + 4);
  for (std::size_t i = 0; i < in.size();) {
    const unsigned char b = static_cast<unsigned char>(in[i]);
    // A multibyte character is copied whole. Its trail byte can equal '\\' or '|' in GBK and must
    // not be replaced.
    if (b >= 0x80) {
      // A double-byte character, or a four-byte one (second byte a digit).
      std::size_t len = 2;
      if (i + 1 < in.size() && in[i + 1] >= '0' && in[i + 1] <= '9') len = 4;
      // A character cut off at the end of the name is copied only as far as the bytes go.
      len = std::min(len, in.size() - i);
      out.append(in, i, len);
      i += len;
      continue;
    }
    const bool forbidden =
        b < 0x20 || b == 0x7F ||
        std::string_view("/\\:*?\"<>|").find(static_cast<char>(b)) != std::string::npos;
    // Every dot in a run of two or more becomes '_', while a lone dot stays. For example, "A/B..C"
    // gives "A_B__C.jpg".
    const bool doubleDot =
        b == '.' && ((i + 1 < in.size() && in[i + 1] == '.') || (i > 0 && in[i - 1] == '.'));
    out += forbidden || doubleDot ? '_' : static_cast<char>(b);
    ++i;
  }
  // ".jpg" is always appended, so an empty prize name gives ".jpg".
  return Text::fromGbk(out + ".jpg");
}

}  // namespace draw
