/*
 * Runs a setup that carries only package.msi in each supported language and checks the one line it
 * writes on standard error. It does this twice: once as built, and once with installer support
 * added but msiexec.exe deleted. Every run in this fixture is expected to end with exit code 1.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "BootstrapperRun.h"
#include "SetupTexts.h"

namespace {

using SetupTexts::text;

// Headless, each box goes to standard error with its caption, in the user's language.
class SetupLanguageRunTest : public ::testing::Test {
 protected:
  void SetUp() override { BootstrapperRun::writeFile(s.work + "/package.msi", "package"); }

  QString setupWith(const QStringList& more = {}) {
    const QString program = s.work + "/setup";
    // Extra build arguments are appended after the package's --file entry.
    EXPECT_TRUE(s.build(program, QStringList{"--file", "1:0:package.msi=" + s.work + "/package.msi"} + more));
    return program;
  }

  // What the run in language `code` wrote on standard error.
  std::string runIn(const QString& program, const QString& code) {
    // LC_ALL picks the language the run speaks.
    s.environment.insert("LC_ALL", code + ".UTF-8");
    EXPECT_TRUE(s.run(program, {}));
    EXPECT_EQ(s.exitCode, 1) << code.toStdString();
    return s.standardError.toStdString();
  }

  BootstrapperRun s;
};

// The expected line joins caption 224 and text 135 through the table's own line form, 274.
TEST_F(SetupLanguageRunTest, AMissingInstallerIsAnErrorInEveryLanguage) {
  const QString program = setupWith();
  for (const QString& code : SetupTexts::kLanguages)
    EXPECT_EQ(runIn(program, code),
              (text(code, 274, {text(code, 224), text(code, 135)}) + "\n").toStdString())
        << code.toStdString();
}

TEST_F(SetupLanguageRunTest, AnInstallerProgramThatCannotStartIsNamedInEveryLanguage) {
  // With msiexec.exe deleted, the line names the full path that could not start.
  s.addMsiDll(3, 1, 4000, 0);
  QFile::remove(s.system + "/msiexec.exe");
  const QString program = setupWith();
  for (const QString& code : SetupTexts::kLanguages)
    EXPECT_EQ(runIn(program, code),
              (text(code, 274, {text(code, 224), text(code, 223, {s.system + "/msiexec.exe"})}) + "\n")
                  .toStdString())
        << code.toStdString();
}

}  // namespace
