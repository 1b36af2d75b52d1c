// The folder chooser "Choose Wallpaper Directory" on Qt's offscreen platform: its layout, the
// directory list of the path and its subfolders, the greyed picture list, the volume box, the
// Select "name" caption and the dialog's result.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <fstream>

#include "folder/browse_form.h"
#include "platform/files.h"
#include "tests/support/fake_services.h"

namespace tavrel {
namespace {

// Drives the folder chooser as a user would and checks what it shows and returns. One QApplication
// is made on first use and kept to the end of the process; it must exist before any widget, so
// SetUp asks for it first. SetUp then fills a small picture tree under the fake services' root,
// and each test builds a form on a start folder and a volume list. Tests either emit the signals
// of the lists or queue a zero timer before exec(), which blocks until the dialog closes.
QApplication& App() {
  static int argc = 1;
  static char name[] = "test_browse_form";
  static char* argv[] = {name, nullptr};
  static auto* app = new QApplication(argc, argv);
  return *app;
}

class BrowseFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    root_ = services_.Root();
    // "c.jpg" is a folder named like a picture: it belongs among the subfolders and must not turn
    // up in the picture list. ".hidden" must turn up in neither.
    for (const char* folder : {"/pics/b", "/pics/A", "/pics/c.jpg", "/pics/.hidden", "/pics/R&D"})
      MakeFolders(root_ + folder);
    // The text file, the dot file and the GIF are the ones the picture list must leave out. The
    // content is just "x", so the pictures are listed by name, without being decoded.
    for (const char* file : {"/pics/z.jpg", "/pics/Y.BMP", "/pics/x.bmp", "/pics/notes.txt",
                             "/pics/.h.jpg", "/pics/w.gif"})
      std::ofstream(root_ + file) << "x";
  }

  static QStringList Entries(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
  }

  // Stands in for a double click or Enter on an entry. The text must match exactly one row,
  // counting both the path rows and the subfolder rows; a failed ASSERT leaves only this helper,
  // and the test goes on.
  static void Open(TDirectoryListBox* list, const QString& entry) {
    const QList<QListWidgetItem*> found = list->findItems(entry, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << entry.toStdString();
    emit list->itemActivated(found.first());
  }

  FakeServices services_;
  std::string root_;
};

TEST_F(BrowseFormTest, HasItsLayoutAndStartsWithSelectFocused) {
  TBrowseForm form(nullptr, root_ + "/pics", {"/"});
  EXPECT_EQ(form.windowTitle(), "Choose Wallpaper Directory");
  EXPECT_EQ(form.size(), QSize(350, 240));
  EXPECT_EQ(form.pos(), QPoint(253, 196));
  EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_EQ(form.windowModality(), Qt::WindowModal);
  EXPECT_EQ(form.DirectoryListBox->geometry(), QRect(4, 32, 201, 164));
  EXPECT_EQ(form.FileListBox1->geometry(), QRect(208, 32, 137, 165));
  EXPECT_EQ(form.SelectButton->geometry(), QRect(5, 203, 232, 30));
  EXPECT_EQ(form.CancelButton->geometry(), QRect(243, 203, 102, 30));
  EXPECT_EQ(form.DriveComboBox->geometry().topLeft(), QPoint(5, 5));
  EXPECT_EQ(form.DriveComboBox->width(), 340);
  EXPECT_EQ(form.CancelButton->text(), "Cancel");
  EXPECT_TRUE(form.SelectButton->isDefault());
  EXPECT_EQ(form.FileListBox1->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(form.FileListBox1->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(form.FileListBox1->palette().color(QPalette::Text), QColor(Qt::gray));
  // The timer fires once exec() runs its event loop, when the dialog is shown and has its focus.
  // Without the reject() exec() would never return.
  QTimer::singleShot(0, &form, [&] {
    EXPECT_EQ(form.focusWidget(), form.SelectButton);
    form.reject();
  });
  form.exec();
}

// The directory list holds one row for each part of the path and then the subfolders: for a root
// of "/tmp/x" that is "/", "tmp", "x", "pics", "A", "b", "c.jpg", "R&D". Sorting ignores case; by
// bytes "R&D" would come before "b", and "Y.BMP" before "x.bmp".
TEST_F(BrowseFormTest, ListsThePathItsSubfoldersAndItsPictures) {
  TBrowseForm form(nullptr, root_ + "/pics", {"/"});
  QStringList path{"/"};
  for (const QString& part : QString::fromStdString(root_ + "/pics").split('/', Qt::SkipEmptyParts))
    path << part;
  EXPECT_EQ(Entries(form.DirectoryListBox), path + (QStringList{"A", "b", "c.jpg", "R&D"}));
  EXPECT_EQ(form.DirectoryListBox->currentItem()->text(), "pics");
  EXPECT_EQ(Entries(form.FileListBox1), (QStringList{"x.bmp", "Y.BMP", "z.jpg"}));
  EXPECT_EQ(form.SelectButton->text(), "Select \"pics\"");
}

TEST_F(BrowseFormTest, OpeningEntriesMovesThroughTheTree) {
  TBrowseForm form(nullptr, root_ + "/pics/", {"/"});
  Open(form.DirectoryListBox, "R&D");
  EXPECT_EQ(form.DirectoryListBox->Directory(), root_ + "/pics/R&D");
  // The ampersand shows as itself, not as a shortcut mark.
  EXPECT_EQ(form.SelectButton->text(), "Select \"R&&D\"");
  EXPECT_TRUE(Entries(form.FileListBox1).isEmpty());
  // Path rows lead back up. The start path ended in a slash, but the directory now reads without
  // one.
  Open(form.DirectoryListBox, "pics");
  EXPECT_EQ(form.DirectoryListBox->Directory(), root_ + "/pics");
  Open(form.DirectoryListBox, "/");
  EXPECT_EQ(form.DirectoryListBox->Directory(), "/");
  // The root has no last component, so the quotes stay empty, yet it can still be selected.
  EXPECT_EQ(form.SelectButton->text(), "Select \"\"");
  QTimer::singleShot(0, form.SelectButton, &QPushButton::click);
  EXPECT_EQ(form.exec(), QDialog::Accepted);
  EXPECT_EQ(form.SelectedDirectory, "/");
}

TEST_F(BrowseFormTest, SelectTakesTheCurrentDirectoryWithoutATrailingSlash) {
  // The doubled slashes must collapse: "//pics//" with "b" opened gives "/pics/b".
  TBrowseForm form(nullptr, root_ + "//pics//", {"/"});
  Open(form.DirectoryListBox, "b");
  QTimer::singleShot(0, &form, [&] {
    // Enter on the focused button, as the dialog opened: the default button Select.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(form.focusWidget(), &enter);
  });
  EXPECT_EQ(form.exec(), QDialog::Accepted);
  EXPECT_EQ(form.SelectedDirectory, root_ + "/pics/b");
}

// A key press the list did not consume would go on to the dialog and set off its default button,
// closing the form. The form is shown rather than executed, so the test can look at it while it is
// still open.
TEST_F(BrowseFormTest, EnterInTheDirectoryListOpensTheEntryAndSelectsNothing) {
  TBrowseForm form(nullptr, root_ + "/pics", {"/"});
  bool done = false;
  QObject::connect(&form, &QDialog::finished, [&] { done = true; });
  form.show();
  form.DirectoryListBox->setCurrentRow(form.DirectoryListBox->count() - 1);  // "R&D"
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(form.DirectoryListBox, &enter);
  EXPECT_EQ(form.DirectoryListBox->Directory(), root_ + "/pics/R&D");
  EXPECT_FALSE(done);
  EXPECT_EQ(form.SelectedDirectory, "");
}

// The same form runs twice, so a cancelled run must leave nothing behind that changes the next
// one.
TEST_F(BrowseFormTest, CancelAndEscapeTakeNothing) {
  TBrowseForm form(nullptr, root_ + "/pics", {"/"});
  QTimer::singleShot(0, form.CancelButton, &QPushButton::click);
  EXPECT_EQ(form.exec(), QDialog::Rejected);
  QTimer::singleShot(0, &form, [&] {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&form, &escape);
  });
  EXPECT_EQ(form.exec(), QDialog::Rejected);
  EXPECT_EQ(form.SelectedDirectory, "");
}

TEST_F(BrowseFormTest, TheVolumeBoxShowsTheVolumeOfTheDirectoryAndOpensAVolume) {
  const std::string media = root_ + "/media";
  MakeFolders(media + "/stick");
  TBrowseForm form(nullptr, root_ + "/pics/b", {"/", root_, media});
  ASSERT_EQ(form.DriveComboBox->count(), 3);
  // Both "/" and root_ lie above the start folder; the deepest one is shown, hence index 1.
  EXPECT_EQ(form.DriveComboBox->currentIndex(), 1);
  form.DriveComboBox->setCurrentIndex(2);
  // Qt emits activated only when the user picks an entry, not for setCurrentIndex(), so the test
  // emits it itself.
  emit form.DriveComboBox->activated(2);
  EXPECT_EQ(form.DirectoryListBox->Directory(), media);
  EXPECT_EQ(Entries(form.DirectoryListBox).last(), "stick");
  EXPECT_EQ(form.SelectButton->text(), "Select \"media\"");
  Open(form.DirectoryListBox, "/");
  // The box also follows the directory list: back at "/", it shows the first volume again.
  EXPECT_EQ(form.DriveComboBox->currentIndex(), 0);
}

TEST_F(BrowseFormTest, KeepsTheBytesOfANameThatIsNotUtf8) {
  // A lone 0xE9 is not valid UTF-8. A round trip through QString would replace it, so the form has
  // to keep the original bytes beside the text it displays.
  const std::string odd = root_ + "/pics/caf\xe9";
  MakeFolders(odd);
  TBrowseForm form(nullptr, odd, {"/"});
  QTimer::singleShot(0, form.SelectButton, &QPushButton::click);
  EXPECT_EQ(form.exec(), QDialog::Accepted);
  EXPECT_EQ(form.SelectedDirectory, odd);
}

TEST_F(BrowseFormTest, AnUnreadableFolderShowsItsPathOnly) {
  TBrowseForm form(nullptr, root_ + "/gone", {"/"});
  EXPECT_EQ(form.DirectoryListBox->currentItem()->text(), "gone");
  // With no subfolder rows to follow, the row of the folder itself is the last one.
  EXPECT_EQ(form.DirectoryListBox->currentRow(), form.DirectoryListBox->count() - 1);
  EXPECT_TRUE(Entries(form.FileListBox1).isEmpty());
}

}  // namespace
}  // namespace tavrel
