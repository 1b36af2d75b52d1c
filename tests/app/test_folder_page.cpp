// Choosing the picture folder in the main window: the folder box typed into and picked from,
// its history, the folder chooser, "Choose...", the thumbnail's menu with the folder entries,
// and the shell actions with the box's text and the previewed picture.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QHeaderView>

#include <functional>

#include "platform/display.h"
#include "app/main_form.h"
#include "app/thumbnail.h"
#include "app/spin_edit.h"
#include "folder/browse_form.h"
#include "platform/profile.h"
#include "tests/app/app_fixture.h"

namespace tavrel {
namespace {

using Folders = std::vector<std::string>;
using Calls = std::vector<RecordingShell::Call>;

// Key presses, one character at a time.
void Type(QWidget* target, const QString& text) {
  // Each character is an event of its own, so the target handles its text after every single one.
  // The key code is 0: the character travels only as the event's text.
  for (const QChar c : text) {
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &key);
  }
}

// Adds a scratch folder tree and the steps of a user to AppTest. A test creates folders and
// pictures, calls Start to put the form and State into a known condition, acts through Pick, Type,
// Answer or OpenThumbPopup, and then compares State, the history and the box's text.
class FolderPageTest : public AppTest {
 protected:
  void SetUp() override {
    // The base class creates services_, which the two paths are taken from.
    AppTest::SetUp();
    root_ = services_->Root();
    home_ = services_->HomeDir();
  }

  // The name may hold slashes for nested folders, and bytes that are not UTF-8. The path returned
  // has no slash at its end, which matters where tests compare spellings.
  std::string Folder(const std::string& name) {
    const std::string path = root_ + "/" + name;
    MakeFolders(path);
    return path;
  }

  // A small bitmap file, returned by its path.
  std::string Picture(const std::string& folder, const std::string& name) {
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const std::string path = folder + "/" + name;
    // The format is named outright, so a file called notes.txt gets bitmap content too. A filter
    // that leaves it out must therefore go by the name.
    EXPECT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
    return path;
  }

  // This overload hides the free function of the same name inside the class, hence the qualified
  // call below.
  static void Type(TMainForm& form, const QString& text) {
    tavrel::Type(form.FolderCombo->lineEdit(), text);
  }

  // The form with a picture folder and a history, the box showing the folder.
  static void Start(TMainForm& form, const std::string& folder, const Folders& history) {
    // The index 5 serves as a mark: accepting a folder resets it to -1, so a test that still finds
    // 5 knows that no folder was accepted, not even the same one again.
    State.PaperFolder = folder;
    State.PaperIndex = 5;
    form.SetFolderHistory(history);
    form.SetFolderText(folder);
  }

  // Runs a handler that opens a modal window of type W, and answers it with act.
  template <typename W>
  static void Answer(const std::function<void()>& handler, TMainForm& form,
                     const std::function<void(W*)>& act) {
    bool answered = false;
    // Queued before the handler runs, because the handler returns only when its window has closed;
    // the timer fires inside that window's own event loop. A failed assertion leaves just this
    // lambda, and the window then stays open until the fixture's watchdog closes it.
    QTimer::singleShot(0, &form, [&] {
      W* window = form.findChild<W*>();
      ASSERT_TRUE(window && window->isVisible());
      answered = true;
      act(window);
    });
    handler();
    // Catches a handler that returned without ever opening a window.
    EXPECT_TRUE(answered);
  }

  // Picks entry i of the folder box's list as the user does: the list opened, the entry
  // highlighted, Enter.
  static void Pick(TMainForm& form, int i) {
    QComboBox* box = form.FolderCombo;
    box->showPopup();
    QAbstractItemView* list = box->view();
    // This moves the highlight in the list only. The box takes the entry on Enter, which also
    // covers picking the entry that it shows already.
    list->setCurrentIndex(list->model()->index(i, 0));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    ASSERT_FALSE(list->isVisible()) << "the list stays open";
  }

  static QStringList FolderEntries(TMainForm& form) {
    QStringList entries;
    const QList<QAction*> items = form.ThumbPopup->actions();
    // The folders are the entries after N3. A checked one gets a star, so that text and check mark
    // can be compared in one string.
    for (qsizetype i = items.indexOf(form.N3) + 1; i < items.size(); ++i)
      entries << items[i]->text() + (items[i]->isChecked() ? "*" : "");
    return entries;
  }

  static void OpenThumbPopup(TMainForm& form) {
    // popup() returns at once, where exec() would wait for an answer. The actions stay in the menu
    // after hiding, so tests can read and trigger them.
    form.ThumbPopup->popup(QPoint(10, 10));
    form.ThumbPopup->hide();
  }

  std::string root_, home_;
};

TEST_F(FolderPageTest, TypingAcceptsEveryCompleteDirectoryOnTheWay) {
  TMainForm form;
  const std::string old = Folder("old");
  MakeFolders(home_ + "/pics/2024");
  Start(form, old, {old});
  form.FolderCombo->clearEditText();

  // Four of the texts on the way name folders: ~, ~/, ~/pics and ~/pics/. Each goes to the front
  // of the history as it is completed, so the last comes first. Texts such as ~/pi or ~/pics/20
  // name none and are passed over.
  Type(form, "~/pics/20");
  EXPECT_EQ(State.PaperFolder, home_ + "/pics/");
  EXPECT_EQ(State.PaperIndex, -1);
  EXPECT_EQ(form.FolderHistory(), (Folders{home_ + "/pics/", home_ + "/pics", home_ + "/", home_, old}));
  // A text naming no folder changes nothing; the keystroke completing one accepts it.
  Type(form, "2");
  EXPECT_EQ(State.PaperFolder, home_ + "/pics/");
  Type(form, "4");
  EXPECT_EQ(State.PaperFolder, home_ + "/pics/2024");
  EXPECT_EQ(form.FolderHistory().front(), home_ + "/pics/2024");
  EXPECT_EQ(form.FolderCombo->currentText(), "~/pics/2024") << "the typed text stays";
  // 11 is the length of ~/pics/2024: accepting the folder must not move the cursor away from the
  // end while the user is typing.
  EXPECT_EQ(form.FolderCombo->lineEdit()->cursorPosition(), 11);
}

TEST_F(FolderPageTest, PickingAnEntryOfTheHistory) {
  TMainForm form;
  const std::string a = Folder("a"), b = Folder("b"), c = Folder("c");
  Start(form, a, {a, b, c});
  Pick(form, 0);
  EXPECT_EQ(State.PaperIndex, 5) << "the entry spelled like the picture folder changes nothing";
  Pick(form, 2);
  EXPECT_EQ(State.PaperFolder, c);
  EXPECT_EQ(State.PaperIndex, -1);
  // The entry picked moves to the front and the others keep their order: a, b, c becomes c, a, b.
  EXPECT_EQ(form.FolderHistory(), (Folders{c, a, b}));
  EXPECT_EQ(form.FolderCombo->currentText(), QString::fromStdString(c));
}

TEST_F(FolderPageTest, PickingTheEntryTheBoxAlreadyShowsTakesIt) {
  TMainForm form;
  // c is only a path at this point; its folder is created further down.
  const std::string b = Folder("b"), d = Folder("d"), a = Folder("a"), c = root_ + "/c";
  Start(form, b, {b, d, a, c});
  // D pasted and accepted; "Cancel" reads the settings again: the folder is B, the box still
  // shows D.
  form.FolderCombo->lineEdit()->selectAll();
  QApplication::clipboard()->setText(QString::fromStdString(d));
  form.FolderCombo->lineEdit()->paste();
  EXPECT_EQ(State.PaperFolder, d);
  // Written behind the form's back, so that Cancel finds b as the folder and the history in its
  // first order again.
  PutConfig("Tavrel.ini", "[Prefs]\nFolder=" + b + "\nFolder0=" + b + "\nFolder1=" + d +
                              "\nFolder2=" + a + "\nFolder3=" + c + "\n");
  form.CancelButtonClick();
  ASSERT_EQ(State.PaperFolder, b);
  ASSERT_EQ(form.FolderCombo->currentText(), QString::fromStdString(d));
  // Entry 1 is d, the text the box shows already. Picking it changes no text, so a form that
  // reacted to text changes alone would stay with b.
  Pick(form, 1);
  EXPECT_EQ(State.PaperFolder, d);
  EXPECT_EQ(form.FolderHistory(), (Folders{d, b, a, c}));

  // A folder refused while it is missing is taken when picked again once it is there.
  Pick(form, 3);
  // Entry 3 is c, which does not exist yet, so the pick is refused and the folder stays d.
  EXPECT_EQ(State.PaperFolder, d);
  MakeFolders(c);
  Pick(form, 3);
  EXPECT_EQ(State.PaperFolder, c);
  EXPECT_EQ(form.FolderHistory(), (Folders{c, d, b, a}));
}

TEST_F(FolderPageTest, FoldersThatShowAlikeAreTakenByTheirBytes) {
  // Both names show as "caf\uFFFD"; each way of choosing the second must give the second.
  TMainForm form;
  // A lone \xe9 or \xe8 at the end of a name is not valid UTF-8, so both bytes turn into the same
  // replacement character on display.
  const std::string first = Folder("caf\xe9"), second = Folder("caf\xe8"), other = Folder("o");
  ASSERT_EQ(Display(first), Display(second));
  // Makes a third folder current, so that getting second can only come from the choice under test.
  auto restart = [&] { Start(form, other, {first, other, second}); };

  restart();
  Pick(form, 2);
  EXPECT_EQ(State.PaperFolder, second) << "picked from the box's list";
  EXPECT_EQ(form.FolderHistory(), (Folders{second, first, other}));

  restart();
  // The box now shows the very text that second would show. Comparing shown texts would find
  // nothing to change; only the bytes tell the two apart.
  form.SetFolderText(first);
  OpenThumbPopup(form);
  // The menu lists the history in order, so its last action is second.
  form.ThumbPopup->actions().last()->trigger();
  EXPECT_EQ(State.PaperFolder, second) << "chosen from the thumbnail's menu";
  EXPECT_EQ(form.FolderHistory(), (Folders{second, first, other}));
  form.OpenItemClick();
  EXPECT_EQ(services_->Opener.Calls, (Calls{{"open", second}})) << "the box's text is the second";

  restart();
  form.SetFolderText(first);
  Answer<TBrowseForm>([&] { form.BrowseButtonClick(); }, form, [&](TBrowseForm* browse) {
    browse->DirectoryListBox->SetDirectory(second);
    browse->SelectButton->click();
  });
  EXPECT_EQ(State.PaperFolder, second) << "chosen in the folder chooser";
  EXPECT_EQ(form.FolderHistory(), (Folders{second, first, other}));
}

TEST_F(FolderPageTest, AFoundEntryShowsWithItsOwnSpelling) {
  TMainForm form;
  const std::string x = Folder("x"), pics = home_ + "/pics";
  MakeFolders(pics);
  Start(form, x, {x, Folder("y"), pics});
  form.SetFolderText("~/pics");
  // SetFolderText does not accept a folder by itself; the change handler is called by hand in
  // place of the user's edit.
  form.FolderComboChange();
  EXPECT_EQ(State.PaperFolder, pics);
  EXPECT_EQ(form.FolderHistory(), (Folders{pics, x, root_ + "/y"}));
  // The history already holds this folder under its full path, and that spelling replaces the
  // typed ~/pics. In the typing test ~/pics/2024 was not in the history, and there the typed text
  // stays.
  EXPECT_EQ(form.FolderCombo->currentText(), QString::fromStdString(pics));
}

TEST_F(FolderPageTest, FoldersDifferingInCaseAreTwoEntries) {
  TMainForm form;
  // Needs a file system that tells upper from lower case; elsewhere both names would be one
  // folder.
  const std::string lower = Folder("pics"), upper = Folder("Pics");
  Start(form, lower, {lower});
  form.SetFolderText(upper);
  form.FolderComboChange();
  EXPECT_EQ(State.PaperFolder, upper);
  EXPECT_EQ(form.FolderHistory(), (Folders{upper, lower}));
}

TEST_F(FolderPageTest, ANameThatIsNotUtf8IsAcceptedAndOpenedAsItsBytes) {
  TMainForm form;
  // \xff occurs nowhere in UTF-8, so this name cannot be turned into text and back without loss.
  // The space after \xe9 also ends that escape sequence.
  const std::string a = Folder("a"), odd = Folder("caf\xe9 \xff");
  Start(form, a, {a, odd});
  Pick(form, 1);
  EXPECT_EQ(State.PaperFolder, odd);
  EXPECT_EQ(form.FolderHistory(), (Folders{odd, a}));
  form.OpenItemClick();
  form.ExploreItemClick();
  EXPECT_EQ(services_->Opener.Calls, (Calls{{"open", odd}, {"explore", odd}}));

  // The same from the thumbnail's menu, and from the folder chooser.
  OpenThumbPopup(form);
  // The pick above left the history as odd, a, so the last action is a. The chooser then has a
  // real change to make when it goes back to odd.
  form.ThumbPopup->actions().last()->trigger();
  EXPECT_EQ(State.PaperFolder, a);
  Answer<TBrowseForm>([&] { form.BrowseButtonClick(); }, form, [&](TBrowseForm* browse) {
    browse->DirectoryListBox->SetDirectory(odd);
    browse->SelectButton->click();
  });
  EXPECT_EQ(State.PaperFolder, odd);
}

TEST_F(FolderPageTest, TheFolderChooserStartsInThePictureFolderAndSelectAcceptsItsChoice) {
  TMainForm form;
  const std::string a = Folder("a"), sub = Folder("a/sub");
  Start(form, a, {a});
  Answer<TBrowseForm>([&] { form.BrowseButtonClick(); }, form, [&](TBrowseForm* browse) {
    EXPECT_EQ(browse->DirectoryListBox->Directory(), a);
    EXPECT_EQ(browse->windowModality(), Qt::WindowModal);
    EXPECT_EQ(browse->parentWidget(), &form);
    const auto entries = browse->DirectoryListBox->findItems("sub", Qt::MatchExactly);
    ASSERT_EQ(entries.size(), 1);
    // Sent in place of the user's double click or Enter on the entry, which enters sub before
    // Select takes it.
    emit browse->DirectoryListBox->itemActivated(entries.first());
    browse->SelectButton->click();
  });
  EXPECT_EQ(State.PaperFolder, sub);
  EXPECT_EQ(form.FolderHistory(), (Folders{sub, a}));
  EXPECT_EQ(form.FolderCombo->currentText(), QString::fromStdString(sub));

  // The root directory is taken as "/".
  Answer<TBrowseForm>([&] { form.BrowseButtonClick(); }, form, [&](TBrowseForm* browse) {
    EXPECT_EQ(browse->DirectoryListBox->Directory(), sub);
    browse->DirectoryListBox->SetDirectory("/");
    browse->SelectButton->click();
  });
  EXPECT_EQ(State.PaperFolder, "/");
  EXPECT_EQ(form.FolderCombo->currentText(), "/");
  // Answer finds its window with findChild, so a chooser left behind from an earlier use could be
  // taken for the new one.
  EXPECT_FALSE(form.findChild<TBrowseForm*>()) << "one chooser per use";
}

TEST_F(FolderPageTest, AFolderWhoseNameHoldsALineBreakIsNotTakenForItCannotBeKept) {
  TMainForm form;
  const std::string a = Folder("a"), broken = Folder("two\nlines"), back = Folder("back\rreturn");
  Start(form, a, {a});
  // Both line feed and carriage return count: either would split the folder's value over two lines
  // of Tavrel.ini. The folder, the index mark and the history must all stay as Start left them.
  for (const std::string& folder : {broken, back}) {
    Answer<TBrowseForm>([&] { form.BrowseButtonClick(); }, form, [&](TBrowseForm* browse) {
      browse->DirectoryListBox->SetDirectory(folder);
      browse->SelectButton->click();
    });
    EXPECT_EQ(State.PaperFolder, a);
    EXPECT_EQ(State.PaperIndex, 5);
    EXPECT_EQ(form.FolderHistory(), (Folders{a}));
  }
  // Saving, and with it the exit sequence, goes on working.
  form.SaveSettings();
  // Read back from the file, to show that the refused names have not found their way into the
  // settings.
  EXPECT_EQ(GetPrivateProfileString(services_->ConfigDir() + "/Tavrel.ini", "Prefs", "Folder", ""), a);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
}

TEST_F(FolderPageTest, CancellingTheFolderChooserChangesNothing) {
  TMainForm form;
  const std::string a = Folder("a"), b = Folder("b");
  Start(form, a, {a, b});
  // A text that names no folder, so that the last check can tell a box left alone from one set
  // back to the picture folder.
  form.SetFolderText("typed, not a folder");
  Answer<TBrowseForm>([&] { form.BrowseButtonClick(); }, form, [&](TBrowseForm* browse) {
    browse->DirectoryListBox->SetDirectory(b);
    browse->CancelButton->click();
  });
  EXPECT_EQ(State.PaperFolder, a);
  EXPECT_EQ(State.PaperIndex, 5);
  EXPECT_EQ(form.FolderHistory(), (Folders{a, b}));
  EXPECT_EQ(form.FolderCombo->currentText(), "typed, not a folder");
}

TEST_F(FolderPageTest, TheFolderChooserStartsAtHomeWhenThePictureFolderIsGone) {
  TMainForm form;
  // Only the folder itself is missing; its parent exists. The chooser still goes home, unlike the
  // open dialog, which looks for the nearest folder above.
  Start(form, root_ + "/gone", {root_ + "/gone"});
  Answer<TBrowseForm>([&] { form.BrowseButtonClick(); }, form, [&](TBrowseForm* browse) {
    EXPECT_EQ(browse->DirectoryListBox->Directory(), home_);
    browse->reject();
  });
}

TEST_F(FolderPageTest, TheThumbnailMenuListsTheHistoryOnceAtEachOpening) {
  TMainForm form;
  // A single & in a menu text marks the shortcut letter and is not shown, so the entry has to
  // carry it doubled, as R&&D.
  const std::string a = Folder("a"), b = Folder("R&D");
  Start(form, a, {a, b});
  form.ViewAsPaperBox->setChecked(false);
  // Opened twice on purpose: entries added without removing the earlier ones would give four
  // instead of two.
  OpenThumbPopup(form);
  OpenThumbPopup(form);
  const QString qa = QString::fromStdString(a), qb = QString::fromStdString(root_) + "/R&&D";
  EXPECT_EQ(FolderEntries(form), (QStringList{qa + "*", qb}));
  EXPECT_FALSE(form.ViewAsPaperItem->isChecked());
  form.ViewAsPaperBox->setChecked(true);
  OpenThumbPopup(form);
  EXPECT_TRUE(form.ViewAsPaperItem->isChecked());
  // Nine fixed actions and the two folders, still after the third opening.
  EXPECT_EQ(form.ThumbPopup->actions().size(), 9 + 2);

  // An entry makes its folder current; the next opening lists it first, checked.
  form.ThumbPopup->actions().last()->trigger();
  EXPECT_EQ(State.PaperFolder, root_ + "/R&D");
  OpenThumbPopup(form);
  EXPECT_EQ(FolderEntries(form), (QStringList{qb + "*", qa}));

  // Twelve folders give twelve entries.
  Folders twelve;
  // These folders do not exist. The menu lists the history as it is, without looking at the disk.
  for (int i = 0; i < 12; ++i) twelve.push_back("/f" + std::to_string(i));
  form.SetFolderHistory(twelve);
  OpenThumbPopup(form);
  EXPECT_EQ(FolderEntries(form).size(), 12);
  EXPECT_EQ(FolderEntries(form).front(), "/f0*");
}

TEST_F(FolderPageTest, ShellActionsUseTheBoxsTextAndThePreviewedPicture) {
  TMainForm form;
  const std::string a = Folder("a");
  Start(form, a, {a});
  State.PreviewPaper.Paper = "/usr/share/own.bmp";  // the user's own, right after start-up
  form.OpenPreviewItemClick();
  form.FolderCombo->clearEditText();
  // The first character alone names the root and is accepted. Nothing after it completes a folder,
  // so the picture folder stays / while the box goes on to hold the whole text; the shell actions
  // below must use the latter.
  Type(form, "/no such -folder");
  EXPECT_EQ(State.PaperFolder, "/") << "the root on the way";
  form.ExploreCurrentFolderItem->trigger();
  form.OpenItem->trigger();
  form.ExploreItem->trigger();
  // The space and the dash reach the shell unchanged, and the text is passed on although no such
  // folder exists.
  EXPECT_EQ(services_->Opener.Calls, (Calls{{"open", "/usr/share/own.bmp"},
                                            {"explore", "/no such -folder"},
                                            {"open", "/no such -folder"},
                                            {"explore", "/no such -folder"}}));
}

// The open dialog's parts, as Qt's own file dialog names them.
QLineEdit* FileNameEdit(QFileDialog* dialog) { return dialog->findChild<QLineEdit*>("fileNameEdit"); }
// Types a name into the focused name field, in place of what it shows.
void TypeName(QFileDialog* dialog, const QString& name) {
  // A widget gets the keyboard focus only in the active window, so the dialog is made active
  // first. With everything selected, the first character typed replaces the old name.
  QApplication::setActiveWindow(dialog);
  QLineEdit* edit = FileNameEdit(dialog);
  edit->setFocus();
  edit->selectAll();
  Type(edit, name);
}
QComboBox* FileTypeCombo(QFileDialog* dialog) { return dialog->findChild<QComboBox*>("fileTypeCombo"); }

TEST_F(FolderPageTest, ChooseOpensInThePictureFolderWithTheImageFilter) {
  TMainForm form;
  const std::string a = Folder("a");
  Start(form, a, {a});
  for (const char* name : {"x.bmp", "Y.BMP", "z.JPG", "notes.txt"}) Picture(a, name);
  Answer<QFileDialog>([&] { form.ChooseButtonClick(); }, form, [&](QFileDialog* dialog) {
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->directory().absolutePath(), QString::fromStdString(a));
    QComboBox* types = FileTypeCombo(dialog);
    ASSERT_TRUE(types);
    QStringList entries;
    for (int i = 0; i < types->count(); ++i) entries << types->itemText(i);
    EXPECT_EQ(entries, (QStringList{"Bitmap files (*.bmp)", "JPEG files (*.jpg)",
                                    "Image files (*.bmp, *.jpg)"}));
    EXPECT_EQ(types->currentIndex(), 2);
    // Every picture shows, whatever the case of its extension; other files do not.
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_TRUE(model);
    const QModelIndex folder = model->index(QString::fromStdString(a));
    // QFileSystemModel reads folders in a thread of its own and reports through the event loop.
    // The wait ends as soon as three rows are there, or after 100 rounds of at most 20 ms each.
    for (int i = 0; i < 100 && model->rowCount(folder) < 3; ++i)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    QStringList shown;
    for (int row = 0; row < model->rowCount(folder); ++row) {
      const QModelIndex item = model->index(row, 0, folder);
      // The dialog may keep filtered files as disabled rows instead of dropping them; such rows do
      // not count as shown.
      if (!(model->flags(item) & Qt::ItemIsEnabled)) continue;
      shown << model->fileName(item);
    }
    // Plain sorting goes by character code, which puts the capital Y before x and z.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Y.BMP", "x.bmp", "z.JPG"}));
    dialog->reject();
  });
}

TEST_F(FolderPageTest, ChoosePreviewsAPictureFromAnywhereAndKeepsNameAndFilter) {
  TMainForm form;
  const std::string a = Folder("a"), elsewhere = Folder("elsewhere");
  Start(form, a, {a});
  const std::string picture = Picture(elsewhere, "far.bmp");
  Answer<QFileDialog>([&] { form.ChooseButtonClick(); }, form, [&](QFileDialog* dialog) {
    FileTypeCombo(dialog)->setCurrentIndex(0);
    // Setting the index from code does not emit activated, which Qt keeps for choices by the user,
    // so it is emitted by hand.
    emit FileTypeCombo(dialog)->activated(0);
    FileNameEdit(dialog)->setText(QString::fromStdString(picture));
    // accept() is protected in QFileDialog but public in QDialog; being virtual, it still runs the
    // file dialog's version.
    static_cast<QDialog*>(dialog)->accept();  // as its Open button
  });
  EXPECT_EQ(State.PreviewPaper.Paper, picture);
  EXPECT_EQ(form.PreviewLabel->text(), "far.bmp");
  // Previewing a picture from elsewhere leaves the picture folder, the index and the history
  // alone.
  EXPECT_EQ(State.PaperFolder, a);
  EXPECT_EQ(State.PaperIndex, 5);
  EXPECT_EQ(form.FolderHistory(), (Folders{a}));

  // The next use shows the chosen name and filter again; a typed name is taken in the folder
  // the dialog shows.
  Picture(elsewhere, "near.bmp");
  Answer<QFileDialog>([&] { form.ChooseButtonClick(); }, form, [&](QFileDialog* dialog) {
    EXPECT_EQ(FileNameEdit(dialog)->text(), "far.bmp");
    EXPECT_EQ(FileTypeCombo(dialog)->currentIndex(), 0);
    EXPECT_EQ(dialog->directory().absolutePath(), QString::fromStdString(elsewhere));
    // A bare name: it has to be looked up in elsewhere, the folder the dialog shows, and not in
    // the picture folder a.
    TypeName(dialog, "near.bmp");
    static_cast<QDialog*>(dialog)->accept();  // as its Open button
  });
  EXPECT_EQ(State.PreviewPaper.Paper, elsewhere + "/near.bmp");
  EXPECT_EQ(State.PreviousPaper.Paper, picture);
}

TEST_F(FolderPageTest, ANameHoldingDoubleQuotesComesBackWhole) {
  TMainForm form;
  const std::string a = Folder("a");
  Start(form, a, {a});
  // Qt's file dialog reads double quotes in the name field as marks around several names, so a
  // name holding them could come back in pieces.
  const std::string quoted = Picture(a, "say \"hi\".bmp"), other = Picture(a, "other.bmp");
  Answer<QFileDialog>([&] { form.ChooseButtonClick(); }, form, [&](QFileDialog* dialog) {
    FileNameEdit(dialog)->setText(QString::fromStdString(quoted));
    static_cast<QDialog*>(dialog)->accept();  // as its Open button
  });
  EXPECT_EQ(State.PreviewPaper.Paper, quoted);
  TPaper paper;
  // Puts another picture into the preview, so that the last check proves the confirmed name was
  // really taken again.
  form.PreviewFile(other, paper);
  // Shown again at the next use and confirmed as it is.
  Answer<QFileDialog>([&] { form.ChooseButtonClick(); }, form, [&](QFileDialog* dialog) {
    EXPECT_EQ(FileNameEdit(dialog)->text(), "say \"hi\".bmp");
    static_cast<QDialog*>(dialog)->accept();
  });
  EXPECT_EQ(State.PreviewPaper.Paper, quoted);
}

TEST_F(FolderPageTest, ChooseStartsInTheNearestFolderAboveThatItCanShow) {
  TMainForm form;
  const std::string a = Folder("a"), odd = Folder("a/caf\xe9/deeper");
  Start(form, odd, {odd});
  Answer<QFileDialog>([&] { form.ChooseButtonClick(); }, form, [&](QFileDialog* dialog) {
    // The folder deeper lies below a name that is not UTF-8, which the dialog cannot show. Going
    // up passes caf\xe9 for the same reason and ends at a.
    EXPECT_EQ(dialog->directory().absolutePath(), QString::fromStdString(a));
    dialog->reject();
  });
}

TEST_F(FolderPageTest, TheOpenDialogsColumnsShowWhatTheyHoldWhole) {
  TMainForm form;
  const std::string a = Folder("a");
  Start(form, a, {a});
  QImage large(900, 700, QImage::Format_RGB32);
  large.fill(Qt::red);
  ASSERT_TRUE(large.save(QString::fromStdString(a + "/large.bmp"), "BMP"));
  large.save(QString::fromStdString(a + "/large.jpg"), "JPEG", 100);
  Answer<QFileDialog>([&] { form.ChooseButtonClick(); }, form, [&](QFileDialog* dialog) {
    auto* tree = dialog->findChild<QTreeView*>("treeView");
    ASSERT_TRUE(tree);
    auto* model = dialog->findChild<QFileSystemModel*>();
    const QModelIndex folder = model->index(QString::fromStdString(a));
    for (int i = 0; i < 100 && model->rowCount(folder) < 2; ++i)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Also covers the JPEG, whose saving was not checked: if it had failed there would be one row.
    ASSERT_EQ(model->rowCount(folder), 2);
    QApplication::processEvents();
    const QFontMetrics metrics = tree->fontMetrics();
    int columns = 0;
    for (int column = 0; column < 4; ++column) columns += tree->header()->sectionSize(column);
    EXPECT_LE(columns, tree->viewport()->width()) << "the columns do not fit the dialog";
    for (int row = 0; row < 2; ++row) {
      // Starts at 1 to leave out the name column; the size, type and date must be readable in
      // full, with more than 8 pixels to spare.
      for (int column = 1; column < 4; ++column) {
        const QString text = model->index(row, column, folder).data().toString();
        EXPECT_FALSE(text.isEmpty());
        EXPECT_LT(metrics.horizontalAdvance(text), tree->header()->sectionSize(column) - 8)
            << text.toStdString() << " is cut off";
      }
    }
    dialog->reject();
  });
}

TEST_F(FolderPageTest, ChooseCancelledChangesNothingButTheTrayItemInstallsThePreview) {
  TMainForm form;
  const std::string a = Folder("a");
  Start(form, a, {a});
  const std::string picture = Picture(a, "p.bmp");
  TPaper paper;
  form.PreviewFile(picture, paper);
  // Types a name before cancelling, so that a dialog that handed over its text all the same would
  // be noticed.
  auto cancel = [](QFileDialog* dialog) {
    FileNameEdit(dialog)->setText("ignored.bmp");
    dialog->reject();
  };
  Answer<QFileDialog>([&] { form.ChooseButtonClick(); }, form, cancel);
  EXPECT_EQ(State.PreviewPaper.Paper, picture);
  EXPECT_TRUE(services_->Paper.Calls.empty());
  // Same dialog and same cancelling, yet this handler installs the picture previewed before:
  // exactly one call, with p.bmp and not the typed name.
  Answer<QFileDialog>([&] { form.ChooseItemClick(); }, form, cancel);
  ASSERT_EQ(services_->Paper.Calls.size(), 1u);
  EXPECT_EQ(services_->Paper.Calls[0].File, picture);
  // A cancelled use keeps nothing of what was typed.
  Answer<QFileDialog>([&] { form.ChooseButtonClick(); }, form, [](QFileDialog* dialog) {
    EXPECT_EQ(FileNameEdit(dialog)->text(), "");
    dialog->reject();
  });
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
}

TEST_F(FolderPageTest, TheTimerGoesOnWhileTheDialogsAreOpen) {
  TMainForm form;
  const std::string a = Folder("a");
  Start(form, a, {a});
  TPaper paper;
  form.PreviewFile(Picture(a, "p.bmp"), paper);
  // A period of one second, short enough to elapse while a dialog is held open for 1300 ms.
  form.MinutesSpin->SetValue(0);
  form.SecondsSpin->SetValue(1);
  form.DelayChange();
  form.GoButtonClick();
  // A reference, so size() counts the calls as they come in during the dialogs.
  const std::vector<FakeWallpaper::Call>& calls = services_->Paper.Calls;
  // Each dialog stays open for more than a period; the watchdog would close it sooner.
  watchdog_.stop();
  QTimer::singleShot(1300, &form, [&] {
    if (auto* browse = form.findChild<TBrowseForm*>()) browse->reject();
  });
  form.BrowseButtonClick();
  // Taken after the first dialog has closed; the second must add at least one more call of its
  // own.
  const std::size_t ticks = calls.size();
  EXPECT_GE(ticks, 1u) << "no tick while the folder chooser was open";
  QTimer::singleShot(1300, &form, [&] {
    if (auto* open = form.findChild<QFileDialog*>()) open->reject();
  });
  form.ChooseButtonClick();
  EXPECT_GT(calls.size(), ticks) << "no tick while the open dialog was open";
  form.GoButtonClick();
}

// The two options of the folder box's menu: turning one lists the folder again as after a
// folder change, "Cancel" takes them back to what Tavrel.ini holds, "OK" saves them; the folder
// chooser's picture list, "Choose..."'s third filter entry and what it previews follow "All
// Picture Types".
TEST_F(FolderPageTest, ThePictureOptionsListTheFolderAgainAndAreSettings) {
  TMainForm form;
  const std::string a = Folder("a"), sub = Folder("a/b sub");
  Picture(a, "m.bmp");
  QImage png(30, 20, QImage::Format_ARGB32);
  png.fill(Qt::transparent);
  ASSERT_TRUE(png.save(QString::fromStdString(a + "/k.png")));
  Picture(sub, "c.bmp");
  Start(form, a, {a});
  // With random order off the list is sorted, and the pictures expected below follow from the
  // names alone.
  form.RandomizeBox->setChecked(false);
  form.OkButtonClick();  // Tavrel.ini holds both off

  form.SubfoldersItem->trigger();
  EXPECT_EQ(State.PreviewPaper.Paper, sub + "/c.bmp") << "the first of b sub/c.bmp, m.bmp";
  // The folder has been listed anew and the index points to the first entry, where accepting a
  // folder alone would leave -1.
  EXPECT_EQ(State.PaperIndex, 0);
  form.AllTypesItem->trigger();
  EXPECT_EQ(State.PreviewPaper.Paper, sub + "/c.bmp") << "b sub/c.bmp, k.png, m.bmp";
  form.NextButtonClick();
  // Next goes from index 0 to 1 in the list of three, and that is the PNG.
  EXPECT_EQ(State.PreviewPaper.Paper, a + "/k.png");
  EXPECT_EQ(form.DimensionsLabel->text(), "30 x 20");
  EXPECT_TRUE(State.PreviewPaper.Tile);
  EXPECT_EQ(form.Thumbnail->Canvas().pixelColor(76, 57), QColor(0, 128, 128))
      << "transparent pixels on the desktop's colour";

  Answer<TBrowseForm>([&] { form.BrowseButtonClick(); }, form, [&](TBrowseForm* browse) {
    QStringList shown;
    for (int i = 0; i < browse->FileListBox1->count(); ++i) shown << browse->FileListBox1->item(i)->text();
    // The chooser lists just the files of the folder itself: k.png appears because of the picture
    // types option, but c.bmp does not, although subfolders are on.
    EXPECT_EQ(shown, (QStringList{"k.png", "m.bmp"}));
    browse->CancelButton->click();
  });
  Answer<QFileDialog>([&] { form.ChooseButtonClick(); }, form, [&](QFileDialog* dialog) {
    EXPECT_EQ(FileTypeCombo(dialog)->itemText(2),
              "Image files (*.bmp, *.jpg, *.jpeg, *.jpe, *.jfif, *.png, *.webp, *.gif, *.tif, "
              "*.tiff, *.svg)");
    dialog->reject();
  });

  // OK last saved both options off, so Cancel has to undo two of them at once.
  form.CancelButtonClick();
  EXPECT_FALSE(form.AllTypesItem->isChecked()) << "back to what Tavrel.ini holds";
  EXPECT_FALSE(form.SubfoldersItem->isChecked());
  form.AllTypesItem->trigger();
  form.OkButtonClick();
  EXPECT_EQ(ReadProfileValue(ConfigFile("Tavrel.ini"), "Prefs", "AllTypes"), "1");
  EXPECT_EQ(ReadProfileValue(ConfigFile("Tavrel.ini"), "Prefs", "Subfolders"), "0");
  // Turned on but not saved: Cancel must take this one back and leave the other on, as the file
  // now holds 1 and 0.
  form.SubfoldersItem->trigger();
  form.CancelButtonClick();
  EXPECT_TRUE(form.AllTypesItem->isChecked());
  EXPECT_FALSE(form.SubfoldersItem->isChecked());

  // Off again, a PNG is no picture: its preview fails and changes nothing.
  form.AllTypesItem->trigger();
  // Copied before the attempt, so that the whole preview is compared and not just its file name.
  const TPaper shown = State.PreviewPaper;
  TPaper paper;
  form.PreviewFile(a + "/k.png", paper);
  EXPECT_EQ(State.PreviewPaper, shown);
}

}  // namespace
}  // namespace tavrel
