/*
 * Checks the setup's message texts and how they reach the user: filled placeholders, error boxes,
 * sentences for failed writes, headless lines on standard error, and the layout of the usage box.
 * Boxes are caught with setMsgBoxAnswerer, which records title and text and answers Ok, then is
 * cleared with nullptr. Headless output goes through setHeadlessLine(captionLine) and is caught
 * with gtest's CaptureStderr. In the loops, a SetupTexts::Language built from the code sets the
 * language for that pass. Expected strings come from SetupTexts::text, so most checks compare
 * against the text table rather than fixed wording.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <functional>

#include "MessageBox.h"
#include "SetupMessages.h"
#include "SetupTexts.h"

namespace {

// The box MsgBox would show: its caption, then its text.
QString shownBy(const std::function<void()>& show) {
  QString shown;
  // Answering Ok lets each Show call finish without a dialog. Joining title and text with ": "
  // matches the expected strings built as text(code, 224) + ": ".
  setMsgBoxAnswerer([&shown](const QString& text, int, const QString& title) {
    shown = title + ": " + text;
    return MsgBoxResult::Ok;
  });
  show();
  // Cleared so later tests do not record into a `shown` that is out of scope.
  setMsgBoxAnswerer(nullptr);
  return shown;
}

// Each cause a write can fail with, and the sentence that names it.
const std::pair<int, int> kWriteCauses[] = {
    {ENOSPC, 266}, {EDQUOT, 266}, {EACCES, 267},  {EPERM, 267},  {EROFS, 268}, {EIO, 270},   {ENOMEM, 271},
    {ENOENT, 269}, {EISDIR, 279}, {ENOTDIR, 280}, {EEXIST, 281}, {EFBIG, 282}, {ELOOP, 283},
};

// Non-ASCII parts check that the path reaches the sentence and standard error unchanged.
const QString kFullDiskPath = QString::fromUtf8("/mnt/plein/Téléchargements/KVT-ø/セットアップ.msi");

}  // namespace

TEST(SetupMessagesTest, PlaceholdersAreFilledInOrder) {
  EXPECT_EQ(setupText(161, {"KVT"}), "KVT Setup");
  // Values go into the placeholders in the order given: "4.5" into the first, "3.1" into the
  // second.
  EXPECT_EQ(setupText(137, {"4.5", "3.1"}),
            "This package requires Windows Installer version \"4.5\". You have \"3.1\".\n"
            "Please upgrade your Windows Installer.");
  EXPECT_EQ(setupText(194, {"7", "1 KB", "2 KB"}), "Progress: 7% (1 KB of 2 KB)");
  // A value that is itself "%s" goes in literally and is not filled again.
  EXPECT_EQ(setupText(153, {"%s"}), "Installing %s");
}

TEST(SetupMessagesTest, MissingValuesLeaveTheirPlaceholders) {
  // Two placeholders and one value: the second "%s" stays as it is.
  EXPECT_EQ(setupText(164, {"1"}), "Required: between 1 and %s.");
}

// Every error box is captioned "Error" and worded in the setup's language.
TEST(SetupMessagesTest, EachErrorBoxSpeaksTheSetupsLanguage) {
  using SetupTexts::text;
  for (const QString& code : SetupTexts::kLanguages) {
    const SetupTexts::Language language(code);
    const QString error = text(code, 224) + ": ";
    // Pairs of archive error and sentence id; 4, 13 and 14 all give sentence 133.
    const std::pair<int, int> archiveErrors[] = {{2, 132}, {5, 129}, {4, 133}, {13, 133}, {14, 133}};
    for (const auto& [archiveError, id] : archiveErrors)
      EXPECT_EQ(shownBy([c = archiveError] { ShowArchiveError(c); }), error + text(code, id))
          << code.toStdString() << " " << archiveError;
    // Two sentences, joined by a newline under a single caption.
    EXPECT_EQ(shownBy([] { ShowNoExecError("/tmp/x"); }),
              error + text(code, 227, {"/tmp/x"}) + "\n" + text(code, 228))
        << code.toStdString();
    EXPECT_EQ(shownBy([] { ShowCannotStart("/s/msiexec.exe"); }),
              error + text(code, 223, {"/s/msiexec.exe"}));
    EXPECT_EQ(shownBy([] { ShowUnsafeFolderError("/tmp/k"); }), error + text(code, 220, {"/tmp/k"}));
    EXPECT_EQ(shownBy([] { ShowWriteFailure(ENOSPC, "/mnt/full/a.msi"); }),
              error + text(code, 278, {"/mnt/full/a.msi", text(code, 266)}))
        << code.toStdString();
  }
}

// A write that failed names its path and its cause, the C library's words for
// a cause the setup has no sentence of its own for.
TEST(SetupMessagesTest, AFailedWriteNamesItsPathAndItsCauseInEveryLanguage) {
  using SetupTexts::text;
  const QString path = "/mnt/data/KVT/setup.msi";
  // Computed once, outside the language loop: the C library's words stay the same whichever setup
  // language is set.
  const QString unnamedCause = QString::fromLocal8Bit(std::strerror(EXDEV));
  for (const QString& code : SetupTexts::kLanguages) {
    const SetupTexts::Language language(code);
    for (const auto& [error, cause] : kWriteCauses)
      EXPECT_EQ(writeFailureText(error, path), text(code, 278, {path, text(code, cause)}))
          << code.toStdString() << " " << error;
    // EXDEV has no sentence of its own, so sentence 272 wraps the C library's words.
    EXPECT_EQ(writeFailureText(EXDEV, path), text(code, 278, {path, text(code, 272, {unnamedCause})}))
        << code.toStdString();
  }
}

TEST(SetupMessagesTest, AWritePathIsShownAsGiven) {
  const SetupTexts::Language language("en");
  // "%s", "%d" and "%%" in a path stay literal and are not taken as placeholders.
  for (const QString& path : {kFullDiskPath, QString("/tmp/100%s/%d%%.msi")})
    EXPECT_EQ(writeFailureText(EACCES, path),
              "Setup cannot write \"" + path + "\": Access to the file or folder is denied.")
        << path.toStdString();
}

// A run no box may stop tells the failed write on one line of standard error.
TEST(SetupMessagesTest, AnUnattendedWriteFailureIsOneLineOnStandardError) {
  using SetupTexts::text;
  for (const QString& code : SetupTexts::kLanguages) {
    const SetupTexts::Language language(code);
    // Each CaptureStderr is paired with GetCapturedStderr within the same pass.
    testing::internal::CaptureStderr();
    ReportWriteFailure(ENOSPC, kFullDiskPath);
    const QString written = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(written, text(code, 278, {kFullDiskPath, text(code, 266)}) + "\n") << code.toStdString();
    // Exactly one newline: the whole failure stays on one line.
    EXPECT_EQ(written.count('\n'), 1) << code.toStdString();
  }
}

// Headless, the error box becomes its captioned line.
TEST(SetupMessagesTest, AHeadlessWriteFailureIsItsCaptionedLine) {
  using SetupTexts::text;
  // captionLine turns each box into a line on standard error; it is cleared at the end so later
  // tests show boxes again.
  setHeadlessLine(captionLine);
  const QString path = "/media/ro/KVT/setup.msi";
  for (const QString& code : SetupTexts::kLanguages) {
    const SetupTexts::Language language(code);
    testing::internal::CaptureStderr();
    ShowWriteFailure(EROFS, path);
    const QString written = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(written, text(code, 274, {text(code, 224), text(code, 278, {path, text(code, 268)})}) + "\n")
        << code.toStdString();
    // Fixed English and French wording check the table itself, not only that the pieces agree.
    if (code == "en") {
      EXPECT_EQ(written, "Error: Setup cannot write \"" + path + "\": The disk or folder is read-only.\n");
    } else if (code == "fr") {
      EXPECT_EQ(written, QString::fromUtf8("Erreur : L'installation ne peut pas écrire \"") + path +
                             QString::fromUtf8("\" : Le disque ou le dossier est en lecture seule.\n"));
    }
  }
  setHeadlessLine(nullptr);
}

// The languages with the longest usage lines still show each line whole.
TEST(SetupMessagesTest, TheUsageBoxShowsEveryLineWhole) {
  int style = 0;
  // Only the style is kept. It is then used to build real boxes for the two languages whose usage
  // lines are longest.
  setMsgBoxAnswerer([&style](const QString&, int boxStyle, const QString&) {
    style = boxStyle;
    return MsgBoxResult::Ok;
  });
  ShowUsageBox("/tmp/KVTsetup.exe");
  setMsgBoxAnswerer(nullptr);
  for (const char* code : {"fr", "de"}) {
    const QString text = SetupTexts::text(code, 144, {"KVTsetup.exe"});
    // Built directly with the recorded style, caption "KVTsetup" and no parent.
    const auto box = messageBox(text, style, "KVTsetup", nullptr);
    box->show();
    // Label widths are final only once the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    QStringList shown;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
      // The icon label is skipped; every other label must hold one line of the text.
      if (label->objectName() == "icon") continue;
      shown.append(label->text());
      EXPECT_FALSE(label->wordWrap()) << code;
      // A width at least the size hint means no line is clipped.
      EXPECT_GE(label->width(), label->sizeHint().width()) << code << " " << label->text().toStdString();
    }
    // One label per line, in the text's order.
    EXPECT_EQ(shown, text.split('\n')) << code;
  }
}

// The caption names the program without its extension, the text with it.
TEST(SetupMessagesTest, TheUsageBoxNamesTheProgramWithAndWithoutItsExtension) {
  const struct {
    const char* path;
    const char* caption;
    const char* commandLine;
  } cases[] = {{"/media/cd/Setup.exe", "Setup Options", "\nSetup.exe [options]\n"},
               {"/tmp/KVTsetup", "KVTsetup Options", "\nKVTsetup [options]\n"},
               {"/tmp/kvt.setup.exe", "kvt.setup Options", "\nkvt.setup.exe [options]\n"}};
  for (const auto& c : cases) {
    QString text, title;
    setMsgBoxAnswerer([&](const QString& boxText, int, const QString& boxTitle) {
      text = boxText;
      title = boxTitle;
      return MsgBoxResult::Ok;
    });
    ShowUsageBox(c.path);
    setMsgBoxAnswerer(nullptr);
    EXPECT_EQ(title, c.caption) << c.path;
    // The text begins with "Command Line:", a newline, the file name with its extension and "
    // [options]".
    EXPECT_TRUE(text.startsWith("Command Line:" + QString(c.commandLine))) << text.toStdString();
  }
}

// Where no one sees a box, it becomes one line on standard error, its caption
// joined to its text as the language joins them: the same "Error" form that
// the download and install rows show.
TEST(SetupMessagesTest, AHeadlessBoxJoinsItsCaptionAsItsLanguageDoes) {
  using SetupTexts::text;
  setHeadlessLine(captionLine);
  for (const QString& code : SetupTexts::kLanguages) {
    const SetupTexts::Language language(code);
    // French puts a space before the colon; the other languages do not.
    EXPECT_EQ(captionLine("A", "b"), code == "fr" ? "A : b" : "A: b") << code.toStdString();
    // The joined error caption matches both sentence 215 and sentence 176 in every language.
    EXPECT_EQ(captionLine(text(code, 224), "x"), text(code, 215, {"x"})) << code.toStdString();
    EXPECT_EQ(captionLine(text(code, 224), "x"), text(code, 176, {"x"})) << code.toStdString();
    testing::internal::CaptureStderr();
    // Headless, a box that cannot start the installer also comes out as one captioned line.
    ShowCannotStart("/s/msiexec.exe");
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStderr()),
              text(code, 274, {text(code, 224), text(code, 223, {"/s/msiexec.exe"})}) + "\n")
        << code.toStdString();
  }
  setHeadlessLine(nullptr);
}
