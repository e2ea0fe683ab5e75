// The awards window: the list of the award store, the form of one award
// (add, modify, delete, prize picture) and the two draw options that live in
// award record 1.
#include <optional>
#include <string>
#include <vector>

#include "forms/names.h"
#include "frame/store_failure.h"
#include "frame/wins.h"
#include "maintenance/awards_window.h"
#include "maintenance/maintenance.h"
#include "model/records.h"
#include "platform/media/image.h"
#include "platform/store/store.h"
#include "platform/ui/ui.h"

namespace maintenance {

using model::operator""_t;
using model::Text;
namespace award = model::award;
namespace person = model::person;

namespace {

const char* const kInsertHint = "  双击插入奖品图片";
const char* const kModifyHint = "  双击修改奖品图片";

// The award the form was filled from by a double click on its row: its name
// as stored then and its record number then. Nothing while the form holds no
// award's data (a fresh window, after "增加" or "修改").
struct FormSource {
  Text name;
  int record = 0;
};
std::optional<FormSource> gFormAward;

// The number on the chosen item of 组合框1, or says why the form cannot be
// stored: with no item chosen the form shows no quota, and none is stored.
bool FormQuota(int* quota) {
  ui::Control combo = ui::Control(forms::AwardsWindow::组合框1);
  const int index = combo.selectedIndex();
  if (index >= 0) {
    *quota = model::textToInt(combo.itemText(index));
    return true;
  }
  ui::messageBox("请选择每次抽取的名额，奖项没有保存！"_t);
  combo.setFocus();
  return false;
}

// Reads the winner count of the form, or says why it cannot be stored.
bool FormWinnerCount(int* count) {
  const Text typed = ui::Control(forms::AwardsWindow::编辑框3).text();
  if (ParseWinnerCount(typed, count)) return true;
  // A whole number past the limit, even past 64 bits, is too large rather
  // than no number.
  const std::optional<long long> whole = model::parseWholeNumber64(typed);
  const bool tooLarge =
      whole ? *whole > 0 : !model::textToInt64(typed) && model::textToDouble(typed) > 0;
  ui::messageBox(tooLarge ? "中奖人数不能超过"_t + model::numberToText(kMaxWinnerCount) +
                                "，奖项没有保存！"_t
                          : "中奖人数必须是0或正整数，奖项没有保存！"_t);
  ui::Control(forms::AwardsWindow::编辑框3).setFocus();
  return false;
}

// Whether the form holds an award: a name, a prize or a picture. The quota
// and the count alone are what the form shows after "增加" cleared it.
bool FormHoldsAnAward() {
  for (auto box : {forms::AwardsWindow::编辑框1, forms::AwardsWindow::编辑框2})
    if (!model::removeSpaces(ui::Control(box).text()).empty()) return true;
  return !ui::Control(forms::AwardsWindow::图片框1).picture().empty();
}

// The record of the award the form was filled from, 0 when it is gone (or
// the form was filled from none). Leaves the cursor where it was.
int FormAwardRecord() {
  if (!gFormAward) return 0;
  const int at = store::recordNumber();
  int found = 0;
  if (gFormAward->record <= store::recordCount()) {
    store::goTo(gFormAward->record);
    if (store::readText(award::奖项名称()) == gFormAward->name) found = gFormAward->record;
  }
  if (found == 0) found = frame::FindAward(gFormAward->name);
  store::select(model::aliasAwards());
  if (at > 0) {
    store::goTo(at);
  } else {
    store::goLast();
    store::skip(1);
  }
  return found;
}

// Whether the form's award name may be stored for award record `self` (0 for
// a new award), or says why not. A name must show something, differ from
// every other award's name (spaces do not make two names differ), and not
// be held already by a participant whose wins would then read as this award
// (wins of names run together, or left by an award deleted before deletes
// took its wins). Leaves the award store current with its cursor where it
// was.
bool FormAwardName(const Text& name, int self) {
  const Text shown = model::removeSpaces(name);
  std::vector<Text> names = frame::AwardNames();
  Text refusal;
  if (shown.empty()) refusal = "奖项名称不能为空，奖项没有保存！"_t;
  for (int i = 1; refusal.empty() && i <= static_cast<int>(names.size()); ++i)
    if (i != self && model::removeSpaces(names[i - 1]) == shown)
      refusal = "已有名为“"_t + names[i - 1] + "”的奖项，奖项名称不能重复，奖项没有保存！"_t;
  const bool renamed = self == 0 || names[self - 1] != name;
  if (refusal.empty() && renamed) {
    if (self == 0)
      names.push_back(name);
    else
      names[self - 1] = name;
    store::CurrentStoreKeeper keep;
    store::select(model::aliasPersons());
    store::goFirst();
    const int count = store::recordCount();
    for (int i = 1; refusal.empty() && i <= count; ++i, store::skip(1))
      if (frame::HoldsAward(store::readText(person::中奖项目()), name, names))
        refusal = "已有人员的中奖项目中含有“"_t + name + "”，请换一个奖项名称，奖项没有保存！"_t;
  }
  if (refusal.empty()) return true;
  ui::messageBox(refusal);
  ui::Control(forms::AwardsWindow::编辑框1).setFocus();
  return false;
}

// Renames the wins of an award in its winners' 中奖项目, so that they keep
// what they won under the award's new name. Runs inside the caller's
// transaction; leaves the award store current.
bool RenameWins(const Text& oldName, const Text& newName, const std::vector<Text>& names) {
  bool ok = true;
  store::select(model::aliasPersons());
  store::goFirst();
  const int count = store::recordCount();
  for (int i = 1; ok && i <= count; ++i, store::skip(1))
    if (auto renamed =
            frame::WithAwardRenamed(store::readText(person::中奖项目()), oldName, newName, names))
      ok = store::write(person::中奖项目(), *renamed);
  store::select(model::aliasAwards());
  return ok;
}

// The options of the draw, into the current record (record 1).
bool WriteDrawOptions() {
  const long long order = ui::Control(forms::AwardsWindow::单选框1).checked() ? 0 : 1;
  const long long rule = ui::Control(forms::AwardsWindow::选择框1).checked() ? 0 : 1;
  return store::write(award::中奖顺序(), order) && store::write(award::中奖方式(), rule);
}

// No award is current: the cursor past the last record.
void LeaveNoAwardCurrent() {
  store::goLast();
  store::skip(1);
}

// The form emptied after an award was stored from it; it then shows no award.
void ClearForm() {
  ui::Control(forms::AwardsWindow::编辑框1).setText(Text());
  ui::Control(forms::AwardsWindow::编辑框2).setText(Text());
  ui::Control(forms::AwardsWindow::编辑框3).setText(Text());
  ui::Control(forms::AwardsWindow::组合框1).setSelectedIndex(-1);
  ui::Control(forms::AwardsWindow::打开文件对话框).setFileName(Text());
  ui::Control(forms::AwardsWindow::图片框1).setPicture(model::Bytes());
  gFormAward.reset();
}

// "修改" with no award to modify: the options still go into record 1. A form
// that holds an award is kept, and the operator told it was not stored.
void WriteOptionsOnly() {
  if (store::recordCount() == 0) {
    ui::messageBox("请先在列表中选择要修改的奖项！"_t);
    return;
  }
  store::goFirst();
  store::Transaction tx;
  if (!(WriteDrawOptions() && tx.commit())) {
    tx.rollback();
    ui::messageBox(frame::StoreFailureText("奖项修改失败，数据没有改变！"_t));
    FillAwardList();
    return;
  }
  FillAwardList();
  if (FormHoldsAnAward())
    ui::messageBox(
        "没有选中要修改的奖项：抽奖顺序和中奖方式已保存，表单中的奖项没有保存。"
        "修改奖项请双击列表中的奖项，增加奖项请按“增加”。"_t);
}

}  // namespace

ui::Window AwardsWindow() { return ui::Window(forms::AwardsWindow::window); }
ui::Control AwardList() { return ui::Control(forms::AwardsWindow::超级列表框1); }

bool ParseWinnerCount(const Text& text, int* count) {
  const std::optional<int> value = model::parseWholeNumber(text);
  if (!value || *value < 0) return false;
  *count = *value;
  return true;
}

namespace {
bool IsJpegSignature(const model::Bytes& bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}
}  // namespace

void OnAwardsCreated() {
  gFormAward.reset();
  store::select(model::aliasAwards());
  FillAwardList();
  ui::Control(forms::AwardsWindow::透明标签2).setFocus();
}

void FillAwardList() {
  ui::Control list = AwardList();
  list.removeAllRows();
  store::goFirst();
  // The options live in record 1; an empty store reads 0 for both.
  const bool smallFirst = store::readInt(award::中奖顺序()) == 0;
  ui::Control(forms::AwardsWindow::单选框1).setChecked(smallFirst);
  ui::Control(forms::AwardsWindow::单选框2).setChecked(!smallFirst);
  ui::Control(forms::AwardsWindow::选择框1).setChecked(store::readInt(award::中奖方式()) == 0);

  const int n = store::recordCount();
  for (int i = 1; i <= n; ++i) {
    const int row = list.insertRow(i - 1, store::readText(award::奖项名称()));
    list.setCell(row, 1, store::readText(award::奖品名称()));
    list.setCell(row, 2, model::numberToText(store::readDouble(award::每次名额())));
    list.setCell(row, 3, model::numberToText(store::readDouble(award::中奖人数())));
    list.setCell(row, 4, store::readBytes(award::奖品图片()).empty() ? "无图片"_t : "有图片"_t);
    store::skip(1);
  }
  ui::Control(forms::AwardsWindow::透明标签2).repaint();
}

void OnAwardsListClick() {
  const int row = AwardList().selectedIndex();
  // A click that selects no row leaves no award current, so that a following
  // "修改" or "删除" cannot act on an award the operator did not pick.
  if (row < 0) {
    LeaveNoAwardCurrent();
    return;
  }
  store::goTo(row + 1);
}

void OnAwardsListDoubleClick(int, int, int) {
  const int row = AwardList().selectedIndex();
  if (row < 0) return;  // no row: nothing to show, and no award becomes current
  store::goTo(row + 1);
  ui::Control(forms::AwardsWindow::编辑框1).setText(store::readText(award::奖项名称()));
  ui::Control(forms::AwardsWindow::编辑框2).setText(store::readText(award::奖品名称()));

  const long long quota = store::readInt(award::每次名额());
  ui::Control combo = ui::Control(forms::AwardsWindow::组合框1);
  // Items 0..4 are 1..5; past the last the runtime chooses the last ("20").
  combo.setSelectedIndex(static_cast<int>(quota - 1));
  if (quota == 10) combo.setSelectedIndex(5);
  if (quota == 20) combo.setSelectedIndex(6);

  ui::Control(forms::AwardsWindow::编辑框3)
      .setText(model::numberToText(store::readInt(award::中奖人数())));
  ui::Control(forms::AwardsWindow::图片框1).setPicture(store::readBytes(award::奖品图片()));
  ui::Control(forms::AwardsWindow::透明标签1).setCaption(Text::fromUtf8(kModifyHint));
  gFormAward = FormSource{store::readText(award::奖项名称()), row + 1};
}

void OnAwardsPictureHintDoubleClick(int, int, int) {
  ui::Control dialog = ui::Control(forms::AwardsWindow::打开文件对话框);
  dialog.setFilter("图片文件(*.jpg)|*.jpg"_t);
  dialog.setDefaultExt("jpg"_t);
  if (!dialog.showDialog()) return;
  // The draw writes the prize picture out as a .jpg file and shows it: only
  // a JPEG that decodes (decoded once, in the box) is taken; anything else
  // keeps the picture shown.
  const model::Bytes bytes = image::readFile(dialog.fileName().toUtf8());
  if (!IsJpegSignature(bytes) || !ui::Control(forms::AwardsWindow::图片框1).replacePicture(bytes))
    ui::messageBox("所选文件不是有效的JPG图片，奖品图片没有改变！"_t);
}

void OnAwardsAddButtonClick() {
  const Text name = ui::Control(forms::AwardsWindow::编辑框1).text();
  if (!FormAwardName(name, 0)) return;
  int winners = 0;
  if (!FormWinnerCount(&winners)) return;
  int chosen = 0;
  if (!FormQuota(&chosen)) return;
  const Text prize = ui::Control(forms::AwardsWindow::编辑框2).text();
  const double quota = chosen;
  const model::Bytes picture = ui::Control(forms::AwardsWindow::图片框1).picture();

  // The new award and the options of record 1 are one change.
  store::Transaction tx;
  bool ok =
      store::append({name, prize, quota, static_cast<long long>(winners), 0LL, picture, 0LL, 0LL});
  if (ok) store::goFirst();
  ok = ok && WriteDrawOptions() && tx.commit();
  if (!ok) {
    tx.rollback();
    ui::messageBox(frame::StoreFailureText("奖项保存失败，数据没有改变！"_t));
    return;
  }

  ui::Control(forms::AwardsWindow::编辑框1).setText(Text());
  ui::Control(forms::AwardsWindow::编辑框2).setText(Text());
  ui::Control(forms::AwardsWindow::组合框1).setSelectedIndex(0);
  ui::Control(forms::AwardsWindow::编辑框3).setText("0"_t);
  ui::Control(forms::AwardsWindow::图片框1).setPicture(model::Bytes());
  ui::Control(forms::AwardsWindow::透明标签1).setCaption(Text::fromUtf8(kInsertHint));
  gFormAward.reset();
  FillAwardList();
}

void OnAwardsModifyButtonClick() {
  // The award changed is the award the form was filled from, wherever the
  // cursor went since; a row merely clicked since is never written with
  // another award's form. A form filled from none writes the clicked award.
  int self = store::recordNumber();
  if (gFormAward) {
    const int filled = FormAwardRecord();
    if (filled == 0) {
      ui::messageBox("表单中的奖项“"_t + gFormAward->name +
                     "”已不存在，奖项没有修改！请双击列表中要修改的奖项。"_t);
      return;
    }
    if (self != 0 && self != filled) {
      const Text clicked = store::readText(award::奖项名称());
      if (ui::messageBox("表单中是奖项“"_t + gFormAward->name + "”的内容，列表中选中的却是“"_t +
                             clicked + "”。\n按“确定”修改奖项“"_t + gFormAward->name + "”，“"_t +
                             clicked + "”不变；按“取消”不修改任何奖项。"_t,
                         Text(), ui::kOkCancel) != ui::kResultOk)
        return;
    }
    self = filled;
  }
  if (self == 0) {
    WriteOptionsOnly();
    return;
  }
  store::goTo(self);
  const Text name = ui::Control(forms::AwardsWindow::编辑框1).text();
  if (!FormAwardName(name, self)) return;
  int winners = 0;
  if (!FormWinnerCount(&winners)) return;
  // The winners already drawn keep their places.
  if (winners < store::readDouble(award::已抽取人数())) {
    ui::messageBox("中奖人数不能少于已抽取人数（"_t + store::readAsText(award::已抽取人数()) +
                   "名），奖项没有修改！"_t);
    ui::Control(forms::AwardsWindow::编辑框3).setFocus();
    return;
  }
  int chosen = 0;
  if (!FormQuota(&chosen)) return;
  const long long quota = chosen;
  // What the draw wrote stays as it was.
  const Text oldName = store::readText(award::奖项名称());
  const std::vector<Text> names = frame::AwardNames();
  const store::Value drawn = store::readValue(award::已抽取人数());
  const store::Value order = store::readValue(award::中奖顺序());
  const store::Value rule = store::readValue(award::中奖方式());

  // The award, its winners' wins under a new name and the options of
  // record 1 are one change.
  store::Transaction tx;
  bool ok = store::modify({name, ui::Control(forms::AwardsWindow::编辑框2).text(), quota,
                           static_cast<long long>(winners), drawn,
                           ui::Control(forms::AwardsWindow::图片框1).picture(), order, rule});
  if (ok && name != oldName) ok = RenameWins(oldName, name, names);
  if (ok) store::goFirst();
  ok = ok && WriteDrawOptions() && tx.commit();
  if (!ok) {
    tx.rollback();
    ui::messageBox(frame::StoreFailureText("奖项修改失败，数据没有改变！"_t));
    return;
  }

  FillAwardList();
  ClearForm();
}

void OnAwardsDeleteButtonClick() {
  if (store::recordNumber() == 0) {
    ui::messageBox("请先在列表中选择要删除的奖项！"_t);
    return;
  }
  // The award's winners lose its wins with it, so that no participant keeps
  // a win that no list shows and no void can take back. They are told first.
  const Text name = store::readText(award::奖项名称());
  const std::vector<Text> names = frame::AwardNames();
  int holders = 0;
  store::select(model::aliasPersons());
  store::goFirst();
  for (int i = 1, n = store::recordCount(); i <= n; ++i, store::skip(1))
    if (frame::HoldsAward(store::readText(person::中奖项目()), name, names)) ++holders;
  store::select(model::aliasAwards());
  if (holders > 0 &&
      ui::messageBox("奖项“"_t + name + "”已有"_t +
                         model::numberToText(static_cast<long long>(holders)) +
                         "名中奖人员，删除奖项将同时取消他们的这个奖项。你确定要删除吗？"_t,
                     Text(), ui::kOkCancel) != ui::kResultOk)
    return;

  // The draw options live in record 1: when it goes, the award that takes
  // its place takes them with it.
  const int deleted = store::recordNumber();
  const store::Value order = store::readValue(award::中奖顺序());
  const store::Value rule = store::readValue(award::中奖方式());

  store::Transaction tx;
  bool ok = true;
  store::select(model::aliasPersons());
  store::goFirst();
  for (int i = 1, n = store::recordCount(); ok && i <= n; ++i, store::skip(1)) {
    const Text won = store::readText(person::中奖项目());
    const Text rest = frame::WithoutEveryWinOf(won, name, names);
    if (rest != won) ok = store::write(person::中奖项目(), rest);
  }
  store::select(model::aliasAwards());
  ok = ok && store::markDeleted() && store::purge();
  if (ok && deleted == 1 && store::recordCount() > 0) {
    store::goFirst();
    ok = store::write(award::中奖顺序(), order) && store::write(award::中奖方式(), rule);
  }
  ok = ok && tx.commit();
  if (!ok) {
    tx.rollback();
    ui::messageBox(frame::StoreFailureText("奖项删除失败，数据没有改变！"_t));
  }
  FillAwardList();
}

void OnAwardsCloseButtonClick() { AwardsWindow().destroy(); }

void registerAwardsHandlers() {
  ui::registerHandler("OnAwardsCreated", &OnAwardsCreated);
  ui::registerHandler("OnAwardsListClick", &OnAwardsListClick);
  ui::registerHandler("OnAwardsListDoubleClick", &OnAwardsListDoubleClick);
  ui::registerHandler("OnAwardsPictureHintDoubleClick", &OnAwardsPictureHintDoubleClick);
  ui::registerHandler("OnAwardsAddButtonClick", &OnAwardsAddButtonClick);
  ui::registerHandler("OnAwardsModifyButtonClick", &OnAwardsModifyButtonClick);
  ui::registerHandler("OnAwardsDeleteButtonClick", &OnAwardsDeleteButtonClick);
  ui::registerHandler("OnAwardsCloseButtonClick", &OnAwardsCloseButtonClick);
}

}  // namespace maintenance
