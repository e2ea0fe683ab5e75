// The reasons the stores give for the writes the tests make fail. A box that
// reports a failed write shows the window's own words, then the reason on a
// line of its own.
#pragma once

#include <string>

#include "model/text.h"

namespace fixture {

// A write made to fail by store::failNextWrites (an I/O error).
inline model::Text injectedFaultReason() {
  return model::Text::fromUtf8(
      "读写文件时出错，请检查磁盘后重试（SQLite：injected write fault，代码 10）");
}

// Any write while store::simulateFullDisk is on.
inline model::Text fullDiskReason() {
  return model::Text::fromUtf8(
      "磁盘已满，请腾出磁盘空间后重试（SQLite：database or disk is full，代码 13）");
}

// Whether shown is the box of what failing under a file operation made to
// fail (store::failFileOperation): an I/O error, whose extended code names
// the operation (write, sync, truncate, delete).
inline bool isFailedFileOperationBox(const model::Text& shown, const model::Text& what) {
  const std::string head =
      what.toUtf8() + "\n读写文件时出错，请检查磁盘后重试（SQLite：disk I/O error，代码 ";
  const std::string s = shown.toUtf8();
  if (s.compare(0, head.size(), head) != 0) return false;
  const std::string code = s.substr(head.size());
  const std::string tail = "）";
  return code.size() > tail.size() &&
         code.compare(code.size() - tail.size(), tail.size(), tail) == 0 &&
         code.find_first_not_of("0123456789") == code.size() - tail.size();
}

}  // namespace fixture
