// Dialogs: the message box, the input box and the common file dialog. Each
// runs its own nested loop; under scripting the answer is given from inside
// that loop, the same way a user's click would arrive.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <cstdio>

#include "platform/base/internal.h"
#include "platform/ui/ui_core.h"

namespace ui {
namespace detail {
namespace {

// "description|pattern|description|pattern" to Qt's "description (pattern)"
// list, each pattern shown once: a description that is the pattern itself
// ("*.xls;*.xlsx") or already ends with it in brackets ("图片文件(*.jpg)")
// is not followed by it again.
QStringList qtFilters(const QString& filter) {
  // Splitting on '|' puts descriptions at even indices and patterns at odd ones. For example,
  // "Text|*.txt|All|*.*" becomes "Text (*.txt)" and "All (*.*)".
  QStringList parts = filter.split('|');
  QStringList out;
  // The bound i + 1 < size takes only whole pairs; an unpaired last element is handled after the
  // loop.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    // Qt separates the patterns of one filter with spaces, so "*.xls;*.xlsx" becomes "*.xls
    // *.xlsx".
    patterns.replace(';', ' ');
    QString description = parts[i].trimmed();
    QString named = description;
    // The description gets the same ';' to ' ' replacement so that a description written as
    // "*.xls;*.xlsx" compares equal to its converted pattern.
    named.replace(';', ' ');
    if (named.isEmpty() || named == patterns)
      out << patterns;
    else if (named.endsWith("(" + patterns + ")"))
      out << named;
    else
      out << description + " (" + patterns + ")";
  }
  // With an odd count, the last element has no description and is added as a bare pattern:
  // "Text|*.txt|*.log" also yields "*.log". A trailing '|' leaves an empty last element, which is
  // skipped.
  if (parts.size() % 2 == 1 && !parts.last().isEmpty()) out << parts.last();
  return out;
}

// The file list of the file dialog in Chinese: the column names, the type
// of each entry, sizes in bytes, KB, MB and GB, and dates as the Chinese
// locale writes them.
class ChineseFileColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  // These values are the column numbers of QFileSystemModel (name 0, size 1, type 2, date 3), so
  // proxy columns map straight through to the source.
  enum Column { Name, Size, Type, Modified };

  // Only the horizontal display-role text is replaced; other roles and sections past Modified come
  // from the source model.
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o == Qt::Horizontal && role == Qt::DisplayRole) {
      switch (section) {
        case Name:
          return QStringLiteral("名称");
        case Size:
          return QStringLiteral("大小");
        case Type:
          return QStringLiteral("类型");
        case Modified:
          return QStringLiteral("修改日期");
        default:
          break;
      }
    }
    return QIdentityProxyModel::headerData(section, o, role);
  }

  QVariant data(const QModelIndex& index, int role) const override {
    // When the source is not a QFileSystemModel, every cell passes through unchanged.
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    // The name column keeps the source's text and icon, and non-display roles are untouched.
    if (role != Qt::DisplayRole || !files || index.column() == Name)
      return QIdentityProxyModel::data(index, role);
    // fileInfo takes an index of the source model, so the proxy index is mapped first.
    const QFileInfo info = files->fileInfo(mapToSource(index));
    switch (index.column()) {
      case Size:
        // Folders show an empty size.
        return info.isDir() ? QString() : sizeText(info.size());
      case Type:
        if (info.isDir()) return QStringLiteral("文件夹");
        // The type comes from the upper-cased suffix, so "report.pdf" gives "PDF" plus the file
        // label. A file without a suffix gets the plain file label.
        return info.suffix().isEmpty() ? QStringLiteral("文件")
                                       : info.suffix().toUpper() + QStringLiteral(" 文件");
      case Modified:
        return QLocale(QLocale::Chinese, QLocale::China)
            .toString(info.lastModified(), QLocale::ShortFormat);
      default:
        return QIdentityProxyModel::data(index, role);
    }
  }

  // Values under 1024 are shown in bytes. Anything larger is divided by 1024 until it drops below
  // 1024 or reaches TB. For example, 1536 becomes 1.5 and is shown as "1.50 KB".
  static QString sizeText(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" 字节");
    const char* const units[] = {"KB", "MB", "GB", "TB"};
    double v = bytes / 1024.0;
    int u = 0;
    while (v >= 1024 && u < 3) {
      v /= 1024;
      ++u;
    }
    // Precision shrinks as the number grows: two decimals below 10, one below 100, none otherwise.
    // So 150000 bytes gives 146.48, shown as "146 KB".
    return QString::number(v, 'f', v < 10 ? 2 : v < 100 ? 1 : 0) + " " + units[u];
  }
};

// The answer's path with the default extension when it has none.
QString withDefaultExt(const QString& path, const QString& ext) {
  // The path is returned unchanged when it is empty, when no extension is set, or when its file
  // name already has a suffix. "out" with ".csv" gives "out.csv", while "out.txt" stays as it is.
  if (path.isEmpty() || ext.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
  QString e = ext.startsWith('.') ? ext.mid(1) : ext;
  return path + "." + e;
}

}  // namespace

bool loadStandardTranslations() {
  // The translator is parented to qApp, so nothing is loaded before the application object exists.
  if (!qApp) return false;
  // The open and save dialogs, the overwrite question and the standard
  // buttons: Qt's own catalogue for simplified Chinese.
  static QTranslator* translator = nullptr;
  // The static pointer is set only after a successful install. Later calls then return true at
  // once, and a failed attempt is retried on the next call.
  if (translator) return true;
  auto* t = new QTranslator(qApp);
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // "qt_zh_CN" is tried first, with "qtbase_zh_CN" from the same folder as the fallback.
  if (!t->load(QStringLiteral("qt_zh_CN"), dir) && !t->load(QStringLiteral("qtbase_zh_CN"), dir)) {
    std::fprintf(stderr,
                 "form runtime: Qt's Chinese translations are not installed in %s; the standard "
                 "dialogs speak English\n",
                 dir.toLocal8Bit().constData());
    // A translator that loaded nothing is never installed, so it is deleted here.
    delete t;
    return false;
  }
  QCoreApplication::installTranslator(t);
  // The default locale is set as well, so any QLocale built without arguments formats numbers and
  // dates the Chinese way.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  translator = t;
  return true;
}

}  // namespace detail

using namespace detail;

int messageBox(const Text& text, const Text& title, int buttons, int flags) {
  initRuntime();
  // An empty title is replaced by a fixed caption, and that shown title is what gets recorded
  // under scripting.
  Text shownTitle = title.empty() ? Text::fromUtf8("信息：") : title;
  QMessageBox box(flags & kInformationIcon ? QMessageBox::Information : QMessageBox::NoIcon,
                  toQt(shownTitle), toQt(text),
                  buttons == kOkCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  // The system-modal flag is expressed as stay-on-top; the modality itself stays application-wide.
  if (flags & kSystemModal) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // Escape is mapped to a real button so that closing with Esc still leaves a clicked button to
  // read.
  box.setEscapeButton(buttons == kOkCancel ? QMessageBox::Cancel : QMessageBox::Ok);
  if (gScripting) {
    // The call is recorded before its scripted answer is taken, so the record keeps the order in
    // which dialogs appeared.
    DialogScript::record({"message", text, shownTitle, buttons, flags});
    std::optional<int> answer = DialogScript::nextMessage();
    // A zero-delay timer fires only once exec's nested loop is running, so the answer arrives the
    // way a click would.
    QTimer::singleShot(0, &box, [&box, answer, buttons] {
      DialogScript::runDuringDialog();
      // Cancel is pressed only when the script answers cancel and the box has a Cancel button. No
      // answer, or any other answer, presses OK.
      bool cancel = answer && *answer == kResultCancel && buttons == kOkCancel;
      // A box closed from outside returns no button: press the button.
      if (QAbstractButton* b = box.button(cancel ? QMessageBox::Cancel : QMessageBox::Ok))
        b->click();
    });
  }
  {
    // The owner object is held only while exec runs and is gone before the result is read.
    DialogOwner owner(&box);
    box.exec();
  }
  // The result is taken from the button that was clicked, not from exec's return value.
  QAbstractButton* clicked = box.clickedButton();
  if (clicked && clicked == box.button(QMessageBox::Cancel)) return kResultCancel;
  // A box left without a click counts as Cancel when it offered Cancel, and as OK otherwise.
  if (!clicked && buttons == kOkCancel) return kResultCancel;
  return kResultOk;
}

bool inputBox(const Text& prompt, const Text& title, const Text& initial, Text* out) {
  initRuntime();
  QInputDialog dlg;
  dlg.setInputMode(QInputDialog::TextInput);
  dlg.setLabelText(toQt(prompt));
  dlg.setWindowTitle(toQt(title));
  dlg.setTextValue(toQt(initial));
  dlg.setWindowModality(Qt::ApplicationModal);
  if (gScripting) {
    // Input boxes are always recorded as OK/Cancel with no flags.
    DialogScript::record({"input", prompt, title, kOkCancel, 0});
    auto answer = DialogScript::nextInput();
    QTimer::singleShot(0, &dlg, [&dlg, answer] {
      DialogScript::runDuringDialog();
      // The scripted answer pairs "accepted" with the text to enter. A rejected answer closes the
      // dialog as Cancel and keeps the dialog's text out of the result.
      if (answer && answer->first) {
        dlg.setTextValue(toQt(answer->second));
        dlg.accept();
      } else if (answer) {
        dlg.reject();
      } else {
        dlg.accept();  // unscripted: OK with the text as it stands
      }
    });
  }
  bool ok = false;
  {
    DialogOwner owner(&dlg);
    ok = dlg.exec() == QDialog::Accepted;
  }
  // On Cancel, *out is set to empty text rather than left alone. A null out is allowed.
  if (out) *out = ok ? fromQt(dlg.textValue()) : Text();
  return ok;
}

// --- Common file dialog --------------------------------------------------------------------

namespace {
// The description is returned only for a declared fileDialog control in an open window, and only
// on the UI thread. Every other case gives null, so each setter and getter below does nothing or
// returns empty.
ControlDesc* dialogDesc(const Control& c) {
  ControlDesc* d = controlOrWarn(c.window(), c.name());
  if (!d || !onUiThread()) return nullptr;
  WindowDesc* w = findWindow(c.window());
  if (!w || !w->open || d->decl.type != "fileDialog") return nullptr;
  return d;
}
}  // namespace

void Control::setDialogSave(bool save) {
  // The settings only take effect on the next showDialog, which reads them from the description.
  if (ControlDesc* d = dialogDesc(*this)) d->dialogSave = save;
}
void Control::setFilter(const Text& filter) {
  if (ControlDesc* d = dialogDesc(*this)) d->filter = toQt(filter);
}
void Control::setDefaultExt(const Text& ext) {
  if (ControlDesc* d = dialogDesc(*this)) d->defaultExt = toQt(ext);
}
void Control::setFileName(const Text& name) {
  if (ControlDesc* d = dialogDesc(*this)) d->fileName = toQt(name);
}
Text Control::fileName() const {
  ControlDesc* d = dialogDesc(*this);
  // Returns the last chosen file as an absolute path, or whatever setFileName stored.
  return d ? fromQt(d->fileName) : Text();
}
void Control::setKeepCurrentDir(bool keep) {
  if (ControlDesc* d = dialogDesc(*this)) d->keepCurrentDir = keep;
}
void Control::setConfirmOverwrite(bool confirm) {
  if (ControlDesc* d = dialogDesc(*this)) d->confirmOverwrite = confirm;
}

bool Control::showDialog() {
  ControlDesc* d = dialogDesc(*this);
  if (!d) return false;
  QFileDialog dlg;
  // The widget-based dialog is forced because the proxy model and the "treeView" child used below
  // belong to it.
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  // The dialog becomes the proxy's parent and so deletes it.
  dlg.setProxyModel(new ChineseFileColumns(&dlg));
  // The size, type and date columns as wide as what they show.
  if (auto* view = dlg.findChild<QTreeView*>(QStringLiteral("treeView")))
    for (int col :
         {ChineseFileColumns::Size, ChineseFileColumns::Type, ChineseFileColumns::Modified})
      view->header()->setSectionResizeMode(col, QHeaderView::ResizeToContents);
  dlg.setAcceptMode(d->dialogSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Save mode accepts names that do not exist yet; open mode only accepts existing files.
  dlg.setFileMode(d->dialogSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  const bool asksOverwrite = d->dialogSave && d->confirmOverwrite;
  // Qt's overwrite question is shown only in save mode, and only when confirmation was asked for.
  dlg.setOption(QFileDialog::DontConfirmOverwrite, !asksOverwrite);
  QStringList filters = qtFilters(d->filter);
  // An empty or unparsable filter leaves Qt's default name filter in place.
  if (!filters.isEmpty()) dlg.setNameFilters(filters);
  // The dialog appends the suffix itself. withDefaultExt below also covers scripted answers, which
  // never pass through the dialog's own handling.
  if (!d->defaultExt.isEmpty()) dlg.setDefaultSuffix(d->defaultExt);
  if (!d->fileName.isEmpty()) dlg.selectFile(d->fileName);
  dlg.setWindowModality(Qt::ApplicationModal);
  QString chosen;
  bool ok = false;
  // Unlike the other dialogs, the owner lives to the end of the function, because centreDialog
  // needs owner.owner().
  DialogOwner owner(&dlg);
  centreDialog(&dlg, owner.owner());
  if (gScripting) {
    // The record carries the filter, no title, 1 for save or 0 for open, and the overwrite flag.
    DialogScript::record({"file", fromQt(d->filter), Text(), d->dialogSave ? 1 : 0,
                          asksOverwrite ? kAsksOverwrite : 0});
    auto answer = DialogScript::nextFile();
    // chosen and ok are captured by reference; this is sound only because exec below returns
    // before they go out of scope.
    QTimer::singleShot(0, &dlg, [&dlg, &chosen, &ok, answer] {
      DialogScript::runDuringDialog();
      ok = answer && answer->first;
      if (ok) chosen = QString::fromStdString(answer->second);
      // The dialog is closed with a result code alone; the file comes from the script, not from
      // the dialog's selection.
      static_cast<QDialog&>(dlg).done(ok ? QDialog::Accepted : QDialog::Rejected);
    });
    dlg.exec();
  } else {
    // An accepted dialog with an empty selection counts as not chosen.
    ok = dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty();
    if (ok) chosen = dlg.selectedFiles().first();
  }
  // The window may have closed while the dialog ran.
  d = dialogDesc(*this);
  // A cancelled dialog, or a window closed while it ran, returns false and leaves the stored file
  // name as it was.
  if (!ok || !d) return false;
  // The stored name is absolute, with the default extension added. A scripted "data" with
  // extension "csv" and current folder /home/x becomes "/home/x/data.csv".
  d->fileName = QFileInfo(withDefaultExt(chosen, d->defaultExt)).absoluteFilePath();
  // Without the keep flag the current folder follows the chosen file.
  if (!d->keepCurrentDir) QDir::setCurrent(QFileInfo(d->fileName).absolutePath());
  return true;
}

}  // namespace ui
