// KVTsubmit started as a process, headless, where XDG_RUNTIME_DIR is not set (a cron
// job, a container, `su`): standard error holds the program's own words and nothing of Qt's.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include "MlStringModule.h"
#include "PrinterEmulator.h"
#include "RegObj.h"
#include "TestEnv.h"
#include "clsPrinter.h"
#include "modLumasetCommon.h"
#include "modMain.h"

namespace {

constexpr int kUsageTitle = 136;
const int kLanguages[] = {9, 1036, 1031, 1034, 1040, 1043};

class KVTsubmitOutputRun : public ::testing::Test {
 protected:
  void SetUp() override {
    gRegRoot = QStringLiteral("Software\\Pelva\\Skyplain Vondir\\Vondir Submit\\");
    clsPrinter printer("Plotter", QStringLiteral("127.0.0.1:") + QString::number(emulator.port()));
    ASSERT_TRUE(printer.SaveToReg());
  }
  void TearDown() override { SetLanguage(kLanguageEnglish, QString()); }

  // The language the program starts in, without asking.
  static void storeLanguage(int language) {
    RegObj reg;
    reg.setRoot(HKEY_LOCAL_MACHINE);
    reg.setKey(gRegRoot + QStringLiteral("Language"));
    ASSERT_TRUE(reg.setValue(QStringLiteral("LangId"), language));
    ASSERT_TRUE(reg.setValue(QStringLiteral("ShowDialog"), false));
  }

  // Runs KVTsubmit to its end; its exit code, and what it wrote on standard error.
  static std::pair<int, QString> run(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(TestEnv::sandbox());
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../KVTsubmit"), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    const int exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {exitCode, QString::fromUtf8(process.readAllStandardError())};
  }

  PrinterEmulator emulator;
};

}  // namespace

TEST_F(KVTsubmitOutputRun, AnUnknownSwitchPrintsOnlyTheUsageInEveryLanguage) {
  for (const int language : kLanguages) {
    SCOPED_TRACE(language);
    storeLanguage(language);
    SetLanguage(language, QString());
    // The usage names the program that runs.
    const QString usage = "KVTsubmit " + modMain::CommandLineHelpText().section(' ', 1);
    const auto [exitCode, errors] = run({"/FOO"});
    EXPECT_EQ(exitCode, modMain::ExitUsage);
    EXPECT_EQ(errors.toStdString(), (GetResString(kUsageTitle) + ": " + usage + "\n").toStdString());
  }
}

TEST_F(KVTsubmitOutputRun, APrintedJobPrintsNothing) {
  const QString document = TestEnv::freshDir("docs") + "/plan.plt";
  TestEnv::writeFile(document, "IN;");
  const auto [exitCode, errors] = run({"/ADD", document, "/PRINT", "/QUIT"});
  EXPECT_EQ(exitCode, modMain::ExitSuccess);
  EXPECT_EQ(errors.toStdString(), "");
  EXPECT_TRUE(PrinterEmulator::waitFor([&] { return emulator.closed(0); }));
  EXPECT_TRUE(emulator.received(0).contains("IN;"));
}
